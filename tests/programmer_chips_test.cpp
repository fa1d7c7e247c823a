// The chip sequence on a board with one chip: the size check, the mark for a
// power-cycling reset, and what it answers to the main sequence.
#include <gtest/gtest.h>

#include "programmer/program_chips.hpp"
#include "tests/programmer_fixture.hpp"

namespace {

using namespace vtest;
using vsim::Json;

struct ChipsCase {
    const char* name;
    Json board;
    u32 fileRomSize;
    vq::ChipsOutcome outcome;
    vq::u8 needPowerCycle;
    std::vector<std::string> rows;  // from row 2
    bool programmed;                // the chip holds the image
    vq::u8 needPowerCycleBefore = 0;  // as the programmed size's rule left it
};

class ChipSequence : public testing::TestWithParam<ChipsCase> {};

TEST_P(ChipSequence, ProgramsTheMainBiosOrSaysWhyNot) {
    const ChipsCase& c = GetParam();
    auto board = boardWith(c.board);
    const std::vector<u8> before = board->chips()[0].bytes;
    std::vector<u8> image = before;
    image[0xA00123] ^= 0x77;
    vq::ChipsOutcome outcome{};
    vq::u8 needPowerCycle = 0;
    runBody(*board, [&](vq::Program& program) {
        openService(program);
        loadImage(program, image);
        program.state.fileRomSize = c.fileRomSize;
        program.state.needPowerCycle = c.needPowerCycleBefore;
        outcome = vq::programChips(program);
        needPowerCycle = program.state.needPowerCycle;
    });
    EXPECT_EQ(outcome, c.outcome);
    EXPECT_EQ(needPowerCycle, c.needPowerCycle);
    for (std::size_t i = 0; i < c.rows.size(); ++i) EXPECT_EQ(rowOf(*board, static_cast<int>(i) + 2), c.rows[i]);
    if (c.programmed) {
        EXPECT_TRUE(board->chips()[0].bytes == image);
    }
    if (c.outcome == vq::ChipsOutcome::sizeMismatch) {
        // Only the question which chip is selected, asked before the size check.
        EXPECT_EQ(flashOperations(*board), std::vector<std::string>{"dual-bios-query"});
        EXPECT_TRUE(board->chips()[0].bytes == before);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ChipSequence,
    testing::Values(
        ChipsCase{"Verified", Json::object(), flashBytes, vq::ChipsOutcome::verified, 1,
                  {"   Prepare to program MAIN BIOS ....", "   Verifying BIOS(KB) :          16384"}, true},
        // The image states an 8 MiB flash: nothing is sent, the mark stays off.
        ChipsCase{"ImageForAnotherFlashSize", Json::object(), biosBytes, vq::ChipsOutcome::sizeMismatch, 0,
                  {"   !! File size not match with BIOS ROM size !!", ""}, false},
        // Nothing is programmed, so no power cycle either, even when the
        // programmed size's rule (a BIOS region at 0) asked for one.
        ChipsCase{"ImageForAnotherFlashSizeAfterAPowerCycleWasAskedFor", Json::object(), biosBytes,
                  vq::ChipsOutcome::sizeMismatch, 0, {"   !! File size not match with BIOS ROM size !!", ""}, false, 1},
        ChipsCase{"NotVerified", {{"flashService", {{"faults", {{"programFails", {{{"offset", "0xA00000"}}}}}}}}}, flashBytes,
                  vq::ChipsOutcome::failed, 1,
                  {"   Prepare to program MAIN BIOS ....", "   Verifying BIOS(KB) :          16384",
                   "   !!! Verify failed: 1 block(s) still differ, first at 0xFFA00000 !!!"},
                  false}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
