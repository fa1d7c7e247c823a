// The board's power cut and its bad reads that heal: the faults the fault
// matrix and the power-loss sweep of whole updates stand on.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "service/flash_requests.hpp"
#include "sim/config.hpp"
#include "tests/support/board_fixture.hpp"
#include "tests/support/program_body.hpp"

namespace {

using vq::u32;
using vq::u8;
using vsim::Json;

constexpr u32 top = 0xFFFF0000;  // the last block of the default board's chip
constexpr u32 block = 0x10000;
// The default chip's 16 MiB sit at 0xFF000000, so top is chip offset chipBytes - block = 0xFF0000.
constexpr u32 chipBytes = 0x1000000;

// The faults go under the flashService section of the default preset.
std::unique_ptr<vsim::VirtualBoard> boardWithFaults(const Json& faults) {
    vsim::BoardImage image = vtest::presetImage();
    image.config.merge_patch({{"flashService", {{"faults", faults}}}});
    return vtest::boardFrom(image);
}

// Sets the service state by hand instead of probing for it: a zeroed 112-byte request block, port
// 0xB2, command 0x91 and tag "$QXT", which the board tests send to the default board.
void openService(vq::Program& program) {
    vq::FlashState& state = program.state;
    state.request = program.machine.allocate(112);
    std::fill_n(state.request, 112, u8{0});
    state.smiPort = 0xB2;
    state.smiCommand = 0x91;
    state.serviceTag = {'$', 'Q', 'X', 'T'};
}

// powerCutAfter counts only erases and writes, not reads. The cut follows the second change, the
// write, so the second erase never reaches the board, which shows in both counters staying at 1.
TEST(FlashServicePowerCut, TheRunEndsRightAfterTheNthEraseOrWriteAndTheChipKeepsWhatItGot) {
    auto board = boardWithFaults({{"powerCutAfter", 2}});
    const std::vector<u8> before = board->chips()[0].bytes;
    const vsim::RunResult result = vtest::runBody(*board, [](vq::Program& program) {
        openService(program);
        u8* data = program.machine.allocate(block);
        vq::serviceBegin(program);
        vq::serviceRead(program, top, data, block);  // a read is no change
        std::fill_n(data, block, u8{0x00});
        vq::serviceErase(program, top, block);
        vq::serviceWrite(program, data, top, block);
        vq::serviceErase(program, top - block, block);  // never sent
    });
    EXPECT_EQ(result.outcome, vsim::Outcome::powerOff);
    EXPECT_TRUE(board->faults().empty());
    const std::vector<u8>& chip = board->chips()[0].bytes;
    // The erase set the top block and the write of zeros cleared it; every byte below keeps its
    // old value.
    EXPECT_TRUE(std::all_of(chip.end() - block, chip.end(), [](u8 b) { return b == 0; }));
    EXPECT_TRUE(std::equal(chip.begin(), chip.end() - block, before.begin()));
    EXPECT_EQ(board->log().ofKind("power-cut").size(), 1u);
    EXPECT_EQ(board->counters()["flashErases"], 1u);
    EXPECT_EQ(board->counters()["flashWrites"], 1u);
}

TEST(FlashServiceBadReads, OnlyTheFirstReadsAreCorruptedWhenTheBoardCountsThem) {
    // With reads set to 1, only the first read of these 4 bytes is corrupted; the test expects
    // each of them inverted, that is XOR 0xFF.
    auto board = boardWithFaults({{"badReads", Json::array({{{"offset", chipBytes - block}, {"length", 4}, {"reads", 1}}})}});
    const std::vector<u8> before = board->chips()[0].bytes;
    std::vector<u8> first(4), second(4);
    vtest::runBody(*board, [&](vq::Program& program) {
        openService(program);
        u8* data = program.machine.allocate(4);
        vq::serviceBegin(program);
        vq::serviceRead(program, top, data, 4);
        std::copy_n(data, 4, first.begin());
        vq::serviceRead(program, top, data, 4);
        std::copy_n(data, 4, second.begin());
        vq::serviceEnd(program);
    });
    const std::vector<u8> chip(before.end() - block, before.end() - block + 4);
    for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(first[i], chip[i] ^ 0xFF);
    // The second read of the same bytes matches the chip as it was before the run.
    EXPECT_EQ(second, chip);
    EXPECT_TRUE(board->faults().empty());
}

}  // namespace
