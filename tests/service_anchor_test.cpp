// The "$ASF" anchor in the BIOS segment as the program finds it on a board.
#include <gmock/gmock.h>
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

// Each case starts from a board whose BIOS segment holds no anchor and copies its byte strings in
// at their offsets, in the listed order. The search result must then match the case: no anchor
// when none is expected, otherwise the expected address and port. The search must also leave no
// board fault behind.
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
    // The anchor is 14 bytes: 4 tag bytes, 8 zero bytes and 2 port bytes. The length constructor
    // keeps the zeros inside the string. For example, anchor(0x1234) ends in the bytes 0x34, 0x12.
    return std::string("$ASF") + std::string(8, '\0') + static_cast<char>(port & 0xFF) + static_cast<char>(port >> 8);
}

// The cases work out as follows. In "TwoAnchors" the anchor at 0x9000 is placed first, yet 0x2001
// is expected, so the lower address wins whatever the placement order. "$ASG" has a wrong fourth
// byte, and the 0x0200 bytes have the 8 zeros and the port but no dollar. The anchor at 0xFFF2
// ends exactly at 0xFFF2 + 14 = 0x10000. At 0xFFFC the tag ends at 0x10000, but its port would
// start at 0x10008.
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

// ---------------------------------------------------------------- the board's anchors

TEST(AnchorBoard, ASecondAnchorNamesItsOwnPortAndTheLowerIsFound) {
    // The preset image already holds an anchor at offset 0x1000 with port 0x00B2, which the first
    // check confirms. The patch adds a second anchor lower down, at 0x0800, with port 0x00B3.
    vsim::BoardImage image = vtest::presetImage();
    image.config["flashService"]["secondAnchor"] = {{"offset", "0x0800"}, {"port", "0x00B3"}};
    auto board = vtest::boardFrom(image);
    // Reads the 14 anchor bytes at an offset so they can be compared with anchor(port).
    const auto bytesAt = [&](u32 offset) {
        return std::string(board->biosSegment().begin() + offset, board->biosSegment().begin() + offset + 14);
    };
    EXPECT_EQ(bytesAt(0x1000), anchor(0x00B2));
    EXPECT_EQ(bytesAt(0x0800), anchor(0x00B3));
    const std::optional<vq::ServiceAnchor> found = vq::findServiceAnchor(*board);
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(found->address, segment + 0x0800);
    EXPECT_EQ(found->smiPort, 0x00B3);
}

// patch is merged into the whole preset config. Each string in said must appear somewhere in the
// ConfigError message.
struct RefusedCase {
    const char* name;
    vsim::Json patch;  // to the default board's board.json
    std::vector<std::string> said;
};

class AnchorBoardRefused : public testing::TestWithParam<RefusedCase> {};

// The board must not be built. ADD_FAILURE is non-fatal, so the test goes on to its end. An
// exception of a type other than ConfigError is not caught here and fails the test through gtest.
TEST_P(AnchorBoardRefused, NamesTheKeyAndWhatIsWrong) {
    vsim::BoardImage image = vtest::presetImage();
    image.config.merge_patch(GetParam().patch);
    try {
        vtest::boardFrom(image);
        ADD_FAILURE() << "the board was made";
    } catch (const vsim::ConfigError& e) {
        for (const std::string& part : GetParam().said) EXPECT_THAT(e.what(), testing::HasSubstr(part));
    }
}

vsim::Json secondAnchorAt(const char* offset, const char* port) {
    return {{"flashService", {{"secondAnchor", {{"offset", offset}, {"port", port}}}}}};
}

// The anchor ranges are inclusive. Offset 0xFFF3 ends at 0x10001, one byte past the segment. The
// main anchor spans 0xF1000-0xF100D, so a second one at 0x100D shares exactly its last byte. An
// anchor at 0xF4FA spans 0xFF4FA-0xFF507 and so covers the whole BIOS identifier.
INSTANTIATE_TEST_SUITE_P(
    Cases, AnchorBoardRefused,
    testing::Values(
        // An anchor on the served port would not show a program that takes it.
        RefusedCase{"SecondAnchorOnTheSmiPort", secondAnchorAt("0x2000", "0xB2"),
                    {"key 'flashService.secondAnchor.port'", "another port than smiPort 0x00B2"}},
        RefusedCase{"SecondAnchorWithoutOffset",
                    {{"flashService", {{"secondAnchor", {{"port", "0xB3"}}}}}},
                    {"key 'flashService.secondAnchor.offset': missing"}},
        RefusedCase{"SecondAnchorPastTheSegment", secondAnchorAt("0xFFF3", "0xB3"),
                    {"key 'flashService.secondAnchor.offset'"}},
        RefusedCase{"AnchorsSharingBytes", secondAnchorAt("0x100D", "0xB3"),
                    {"second service anchor (key 'flashService.secondAnchor.offset') at 0xF100D-0xF101A",
                     "would overlap the service anchor (key 'flashService.anchorOffset') at 0xF1000-0xF100D"}},
        RefusedCase{"AnchorOverTheRsdp",
                    {{"flashService", {{"anchorOffset", "0x6B38"}}}},
                    {"service anchor (key 'flashService.anchorOffset')", "would overlap the RSDP (key 'acpi.rsdpAddress')"}},
        RefusedCase{"AnchorUnderTheBiosIdentifier",
                    {{"flashService", {{"anchorOffset", "0xF4FA"}}}},
                    {"the BIOS identifier at 0xFF500-0xFF507 would overlap the service anchor"}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
