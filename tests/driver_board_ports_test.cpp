// Whole runs on boards whose flash service is not where the default board
// has it: another SMI command port, the anchor elsewhere in the BIOS segment,
// two anchors. The program takes the port from the lowest anchor and nothing
// else, for every firmware interface behind it; one that assumed the default
// board's port or anchor, or took another anchor, would reach no service.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "kit/update_images.hpp"
#include "tests/programmer_fixture.hpp"
#include "tests/support/carried_items.hpp"
#include "tests/support/image_file.hpp"
#include "tests/support/screen_golden.hpp"
#include "tests/support/update_run.hpp"

namespace {

using namespace vtest;
using vsim::Json;
using vsim::Outcome;
using vq::u16;

struct ServiceBoard {
    const char* name;
    Json patch;  // to the default board's board.json
    u16 port;    // the SMI command port the board serves
};

void PrintTo(const ServiceBoard& board, std::ostream* out) { *out << board.name; }

// A port the boards below do not serve, named by their second anchor.
constexpr const char* unservedPort = "0xB3";

const ServiceBoard serviceBoards[] = {
    // FACP SMI_CMD names the same port.
    {"SmiPortB0", {{"smiPort", "0xB0"}}, 0xB0},
    // The last place a whole anchor fits, off every 16-byte boundary.
    {"AnchorAtTheEndOfTheSegment", {{"flashService", {{"anchorOffset", "0xFFF2"}}}}, 0xB2},
    // The higher anchor sits where the default board has its only one.
    {"TwoAnchorsTheLowerNamesThePort",
     {{"smiPort", "0xB0"},
      {"flashService", {{"anchorOffset", "0x0C35"}, {"secondAnchor", {{"offset", "0x1000"}, {"port", unservedPort}}}}}},
     0xB0},
};

// The service was reached through the board's port alone: no byte went to a
// port that nothing serves (where a wrong SMI port would send it), the probe
// was answered, and nothing broke the service's rules.
testing::AssertionResult servedThrough(vsim::VirtualBoard& board, u16 port) {
    for (const Json* e : board.log().ofKind("port-write"))
        if ((*e)["device"].is_null())
            return testing::AssertionFailure() << "a write to a port nothing serves: " << e->dump();
    const auto smis = board.log().ofKind("smi");
    if (smis.empty()) return testing::AssertionFailure() << "no SMI reached port " << vsim::hex(port, 4);
    for (const Json* e : smis)
        if ((*e)["port"] != vsim::hex(port, 4)) return testing::AssertionFailure() << "an SMI elsewhere: " << e->dump();
    const auto requests = board.log().ofKind("flash-request");
    if (requests.empty() || (*requests[0])["result"] != "answered")
        return testing::AssertionFailure() << "the probe was not answered";
    if (board.counters()["flashProtocolFaults"] != 0)
        return testing::AssertionFailure() << board.counters()["flashProtocolFaults"] << " protocol faults";
    if (!board.faults().empty()) return testing::AssertionFailure() << "board faults: " << board.faults().front();
    return testing::AssertionSuccess();
}

class ServiceElsewhere : public testing::TestWithParam<ServiceBoard> {};

TEST_P(ServiceElsewhere, SaveWritesTheWholeFlashToTheFile) {
    auto board = boardWith(GetParam().patch);
    const ImageFile target(std::vector<u8>{});
    const vsim::RunResult result = runProgram(*board, {target.name(), "/S"});

    EXPECT_EQ(rowOf(*board, 7), "   Original BIOS was saved to " + target.name());
    EXPECT_TRUE(endedWith(*board, result, {Outcome::exit, 0, 8, 0, 0x0607}));
    std::ifstream in(target.name(), std::ios::binary);
    const std::vector<u8> saved{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    EXPECT_TRUE(saved == board->chips()[0].bytes);
    EXPECT_TRUE(servedThrough(*board, GetParam().port));
}

TEST_P(ServiceElsewhere, UpdateProgramsTheNewBiosAndPowerCycles) {
    auto board = boardWith(GetParam().patch);
    const std::vector<u8> before = board->chips()[0].bytes;
    const vkit::Bytes image = vkit::updateImage(before, {});
    const ImageFile file(image);
    const vsim::RunResult result = runProgram(*board, {file.name()});

    EXPECT_EQ(rowOf(*board, 8), "   *** SPI Flash BIOS Update is Completed ***");
    EXPECT_EQ(vsim::outcomeName(result.outcome), std::string("global-reset"));
    EXPECT_TRUE(holdsUpdate(board->chips()[0].bytes, image, before));
    EXPECT_EQ(board->counters()["flashNotifies"], 1u);
    EXPECT_TRUE(servedThrough(*board, GetParam().port));
}

INSTANTIATE_TEST_SUITE_P(Boards, ServiceElsewhere, testing::ValuesIn(serviceBoards),
                         [](const auto& info) { return std::string(info.param.name); });

// The region-table interface is reached through the anchor's port as well.
TEST(BlockTableElsewhere, SaveAndUpdateGoRegionByRegionThroughTheAnchorsPort) {
    const Json onB0 = {{"smiPort", "0xB0"}};
    {
        auto board = boardWith(onB0, "block-table");
        const ImageFile target(std::vector<u8>{});
        const vsim::RunResult result = runProgram(*board, {target.name(), "/S"});
        EXPECT_EQ(vsim::outcomeName(result.outcome), std::string("exit"));
        EXPECT_EQ(result.exitCode, 0);
        std::ifstream in(target.name(), std::ios::binary);
        const std::vector<u8> saved{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        EXPECT_TRUE(saved == board->chips()[0].bytes);
        EXPECT_FALSE(board->log().ofKind("block-command").empty());
        EXPECT_TRUE(servedThrough(*board, 0xB0));
    }
    {
        auto board = boardWith(onB0, "block-table");
        const std::vector<u8> before = board->chips()[0].bytes;
        const vkit::Bytes image = vkit::updateImage(before, {});
        const ImageFile file(image);
        const vsim::RunResult result = runProgram(*board, {file.name()});
        EXPECT_EQ(vsim::outcomeName(result.outcome), std::string("global-reset"));
        EXPECT_TRUE(holdsUpdate(board->chips()[0].bytes, image, before));
        bool wrote = false;
        for (const Json* e : board->log().ofKind("block-command")) wrote = wrote || (*e)["operation"] == "write";
        EXPECT_TRUE(wrote) << "no region was written through the region table";
        EXPECT_TRUE(servedThrough(*board, 0xB0));
    }
}

// The lower anchor is taken even when it names a port without a service: the
// program does not go looking for an anchor that answers. This is also what
// makes the second anchor above a trap for a program that takes the higher one.
TEST(LowerAnchor, IsTakenEvenWhenItLeadsNowhere) {
    auto board = boardWith({{"flashService", {{"secondAnchor", {{"offset", "0x0C35"}, {"port", unservedPort}}}}}});
    const ImageFile target(std::vector<u8>{});
    const vsim::RunResult result = runProgram(*board, {target.name(), "/S"});

    EXPECT_TRUE(screenIs(*board, {{"", "  TESSARIN SPI Flash BIOS Update Utility v0.65", "   !!! SPI Flash initiate failure !!!"}}));
    EXPECT_EQ(vsim::outcomeName(result.outcome), std::string("exit"));
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(board->counters()["smiCalls"], 0u);
    EXPECT_TRUE(board->log().ofKind("flash-request").empty());
}

}  // namespace
