// vboard plan: what an update would do on a board, found by running the
// real program on a scratch copy of the board and reading what the run left
// (screen, run.json, events, flash), so the plan cannot drift from the
// program. The board itself is not touched.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "sim/config.hpp"

namespace vboard {

// Offsets in a chip (from its first byte) of the blocks or regions the run
// erased, wrote and read back, in the order the program asked for them.
struct PlanChip {
    unsigned chip = 0;
    std::string file;
    std::vector<std::pair<vsim::u64, vsim::u64>> erased;   // offset, length
    std::vector<std::pair<vsim::u64, vsim::u64>> written;
    std::vector<std::pair<vsim::u64, vsim::u64>> readBack;  // reads after the chip's first write: the verify passes
    // Erased and then never written: the blocks the run left blank (a run
    // cut off between an erase and its write).
    std::vector<std::pair<vsim::u64, vsim::u64>> erasedNotWritten;
};

// Bytes of a chip where the flash after the run differs from the image: what
// the update kept of the board (its own data, the setup variable) or left.
struct PlanRange {
    unsigned chip = 0;
    vsim::u64 offset = 0;
    vsim::u64 length = 0;
};

struct Plan {
    std::string program;
    std::string image;
    std::vector<std::string> options;
    bool accepted = false;   // the program went on to programming
    bool completed = false;  // it printed its completion line
    std::string message;     // the last line the program left on the screen
    int status = 0;          // the program's process status on the board
    std::string outcome;     // run.json's outcome
    std::optional<int> exitCode;
    std::vector<PlanChip> chips;       // the chips the run erased, wrote or read back on
    std::vector<PlanRange> carried;    // only where the run erased or wrote a chip, not its blank blocks
    // Bytes of a chip the run erased and wrote no block of that changed all
    // the same (the setup variable written back into the store of a chip the
    // update did not program).
    std::vector<PlanRange> otherChanges;
    // The board's power failed during the run (the flash service's
    // powerCutAfter fault): after this many erases and writes.
    std::optional<vsim::u64> powerCutAfter;
    vsim::u64 flashTimeNs = 0;         // virtual time inside the flash reads, erases and writes
    vsim::u64 runTimeNs = 0;
    std::vector<std::string> screen;   // the rows down to the last non-empty one
    std::vector<std::string> boardFaults;
};

// Runs `program` (velquard or velquard62) with IMAGE and the options on a
// scratch copy of the board directory, in a scratch folder that holds a copy
// of IMAGE: the user's files are only read, even with /S. Throws vsim::ConfigError when the
// board cannot be used or the program cannot run.
Plan makePlan(const std::string& board, const std::string& image, const std::vector<std::string>& options,
              const std::string& program);

vsim::Json planJson(const Plan& plan);
std::string planText(const Plan& plan);

// The process status vboard plan ends with: 0 when the update would complete
// (the completion line and a success ending), 1 when it would be refused or
// fail.
int planStatus(const Plan& plan);

}  // namespace vboard
