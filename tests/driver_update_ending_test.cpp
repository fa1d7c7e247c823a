// The ending of an update, row by row of its table: the count-down with and
// without the power-management controller, /R, /NR, and the power-off prompt.
#include <gtest/gtest.h>

#include "core/flash_state.hpp"
#include "driver/ending.hpp"
#include "tests/programmer_fixture.hpp"

namespace {

using namespace vtest;
using vsim::Json;
using vsim::Outcome;

// One second of the board's virtual clock as counted by board->now().
constexpr vq::u64 second = 1000000000;

// One row of the ending table. preset names the board and keys are the keypresses queued on it.
// rows are the expected rows from row 2, and the row after them must be blank. minimumTime is zero
// when there is no count-down, and keysLeft is how many keys stay unread.
struct EndingCase {
    const char* name;
    const char* preset;
    Json keys;
    vq::u8 needPowerCycle;
    vq::u8 optionFlags;
    vq::u8 extraFlags;
    bool programmed;
    Outcome outcome;
    vq::u8 exitCode;
    std::vector<std::string> rows;  // rows 2 onwards
    vq::u64 minimumTime;  // virtual time the count-down takes at least
    vq::u64 keysLeft = 0;
};

class UpdateEnding : public testing::TestWithParam<EndingCase> {};

// The flags are set straight in the state and endUpdate is called alone. The exit code is compared
// only when the outcome is an exit. The virtual time must fall within half a second above
// minimumTime.
TEST_P(UpdateEnding, EndsAsTheTableSays) {
    const EndingCase& c = GetParam();
    auto board = boardWith({{"keys", c.keys}}, c.preset);
    const vsim::RunResult result = runBody(*board, [&](vq::Program& program) {
        program.state.needPowerCycle = c.needPowerCycle;
        program.state.optionFlags = c.optionFlags;
        program.state.extraFlags = c.extraFlags;
        vq::endUpdate(program, c.programmed);
    });
    EXPECT_EQ(vsim::outcomeName(result.outcome), std::string(vsim::outcomeName(c.outcome)));
    if (c.outcome == Outcome::exit) {
        EXPECT_EQ(result.exitCode, c.exitCode);
    }
    for (std::size_t i = 0; i < c.rows.size(); ++i) EXPECT_EQ(rowOf(*board, static_cast<int>(i) + 2), c.rows[i]) << "row " << i + 2;
    EXPECT_EQ(rowOf(*board, static_cast<int>(c.rows.size()) + 2), "");
    // Row 3 holds "Please wait for the reset in N seconds...", whose digit sits at column 32. Only
    // that digit is bright (15), and its neighbours keep the label's 7.
    if (c.minimumTime != 0) {  // the count-down's digit alone is bright
        EXPECT_EQ(attributeAt(*board, 3, 32), 15);
        EXPECT_EQ(attributeAt(*board, 3, 31), 7);
        EXPECT_EQ(attributeAt(*board, 3, 33), 7);
    }
    EXPECT_GE(board->now(), c.minimumTime);
    EXPECT_LT(board->now(), c.minimumTime + second / 2);
    // A power-off consumes only the key that triggered it. The extra keys stay queued, so
    // PowerOffOnAKey leaves one of its two.
    EXPECT_EQ(board->keys().size(), c.keysLeft);
    EXPECT_TRUE(board->faults().empty());
}

const std::string powerCycleLine = "   A power cycling reset is required to finish the BIOS update process.";
const std::string offPrompt = "   Press Any Key to Turn System Off...";

// The count-down takes at least 2 s with the controller (global reset) and 4 s without it (plain
// reset), even with /R. /NR alone returns to DOS, while /NR with /R resets without a count-down.
// Without a power cycle, /R resets, and with neither option the off prompt waits for a key. A run
// that programmed nothing exits with code 1 under /NR but still shows the off prompt otherwise.
INSTANTIATE_TEST_SUITE_P(
    Rows, UpdateEnding,
    testing::Values(
        // The controller is found: its global-reset bit is set, 1 and 0 are counted.
        EndingCase{"PowerCycleWithTheController", "default", Json::array(), 1, 0, 0, true, Outcome::globalReset, 0,
                   {powerCycleLine, "   Please wait for the reset in 0 seconds..."}, 2 * second},
        EndingCase{"PowerCycleWithTheControllerAndR", "default", Json::array(), 1, 0, vq::extraReset, true,
                   Outcome::globalReset, 0, {powerCycleLine, "   Please wait for the reset in 0 seconds..."}, 2 * second},
        EndingCase{"PowerCycleWithoutTheController", "no-pmc", Json::array(), 1, 0, 0, true, Outcome::reset, 0,
                   {powerCycleLine, "   Please wait for the reset in 0 seconds..."}, 4 * second},
        EndingCase{"PowerCycleWithNrAndR", "default", Json::array(), 1, vq::optionNoReboot, vq::extraReset, true,
                   Outcome::reset, 0, {}, 0},
        EndingCase{"PowerCycleWithNr", "default", Json::array(), 1, vq::optionNoReboot, 0, true, Outcome::exit, 0, {}, 0},
        EndingCase{"NoPowerCycleWithR", "default", Json::array(), 0, 0, vq::extraReset, true, Outcome::reset, 0, {}, 0},
        EndingCase{"NoPowerCycleWithNrAndR", "default", Json::array(), 0, vq::optionNoReboot, vq::extraReset, true,
                   Outcome::reset, 0, {}, 0},
        EndingCase{"PowerOffOnAKey", "default", Json::array({"x", "y"}), 0, 0, 0, true, Outcome::powerOff, 0, {offPrompt}, 0, 1},
        // Without ACPI the machine stays on: each key tries again, for ever.
        EndingCase{"PowerOffTriedOnEveryKey", "no-acpi", Json::array({"x", "y"}), 0, 0, 0, true, Outcome::waitingForKey, 0,
                   {offPrompt}, 0},
        EndingCase{"NoPowerCycleWithNr", "default", Json::array(), 0, vq::optionNoReboot, 0, true, Outcome::exit, 0, {}, 0},
        // Nothing was programmed: back at the prompt, the exit code says so.
        EndingCase{"NothingProgrammedWithNr", "default", Json::array(), 0, vq::optionNoReboot, 0, false, Outcome::exit, 1, {}, 0},
        EndingCase{"NothingProgrammedPowerOff", "default", Json::array({"x"}), 0, 0, 0, false, Outcome::powerOff, 0,
                   {offPrompt}, 0}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
