// The "$ASF" anchor in the BIOS segment as the program finds it on a board.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "service/service_anchor.hpp"
#include "tests/support/board_fixture.hpp"

namespace {

using vq::u16;
using vq::u32;

constexpr u32 segment = 0xF0000;

struct AnchorCase {
    const char* name;
    std::vector<std::pair<u32, std::string>> placed;  // offset in the segment, bytes
    std::optional<u32> address;
    u16 port;
};

class AnchorSearch : public testing::TestWithParam<AnchorCase> {};

TEST_P(AnchorSearch, FindsTheFirstWholeAnchorAndItsPort) {
    auto board = vtest::presetBoard("service-no-anchor");
    for (const auto& [offset, bytes] : GetParam().placed)
        std::copy(bytes.begin(), bytes.end(), board->biosSegment().begin() + offset);
    const std::optional<vq::ServiceAnchor> anchor = vq::findServiceAnchor(*board);
    ASSERT_EQ(anchor.has_value(), GetParam().address.has_value());
    if (anchor) {
        EXPECT_EQ(anchor->address, *GetParam().address);
        EXPECT_EQ(anchor->smiPort, GetParam().port);
    }
    EXPECT_TRUE(board->faults().empty());
}

// An anchor: "$ASF", eight other bytes, the port (little-endian).
std::string anchor(u16 port) {
    return std::string("$ASF") + std::string(8, '\0') + static_cast<char>(port & 0xFF) + static_cast<char>(port >> 8);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, AnchorSearch,
    testing::Values(
        AnchorCase{"AtTheStartOfTheSegment", {{0x0000, anchor(0x00B2)}}, segment, 0x00B2},
        AnchorCase{"AtAnOddAddress", {{0x7A35, anchor(0x1234)}}, segment + 0x7A35, 0x1234},
        AnchorCase{"TwoAnchorsTheLowerWins", {{0x9000, anchor(0x00B3)}, {0x2001, anchor(0x00B2)}}, segment + 0x2001, 0x00B2},
        AnchorCase{"DollarWithOtherCharactersAndAsfAloneArePassedOver",
                   {{0x0100, "$ASG"}, {0x0200, "ASF" + anchor(0x00AA).substr(4)}, {0x0300, anchor(0x00B2)}},
                   segment + 0x0300, 0x00B2},
        AnchorCase{"TheLastAnchorWholeInsideTheSegment", {{0xFFF2, anchor(0x00B2)}}, segment + 0xFFF2, 0x00B2},
        // The tag itself still fits, but the port would lie beyond the segment.
        AnchorCase{"ATagWhosePortLiesBeyondTheSegmentIsNoAnchor", {{0xFFFC, "$ASF"}}, std::nullopt, 0},
        AnchorCase{"None", {}, std::nullopt, 0}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
