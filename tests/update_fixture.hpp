// One update of a preset board to its next release, made once per board and
// test process, with what a run without faults leaves: the starting point of
// the fault matrix and of the fault pairs, which run it again under faults.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "sim/config.hpp"
#include "sim/virtual_board.hpp"
#include "tests/programmer_fixture.hpp"
#include "tests/support/image_file.hpp"
#include "tests/support/update_promise.hpp"

namespace vtest {

struct Update {
    vsim::BoardImage board;
    ChipBytes before;
    std::vector<u8> image;
    std::unique_ptr<ImageFile> file;
    std::vector<u8> expected;  // the image with the board's carried data
    std::vector<u32> changed;  // flash offsets of the blocks of chip 0 the update rewrites
    ChipBytes after;           // what a run without faults leaves
    // The board after that run: its counters and event log tell how many
    // requests, commands and allocations an update makes.
    std::unique_ptr<vsim::VirtualBoard> clean;
};

struct UpdateRun {
    std::unique_ptr<vsim::VirtualBoard> board;
    vsim::RunResult result;
};

// The update of `preset`'s flash to the kit's next release, `shape` applied
// to the release before it is written to its file. Throws when the run
// without faults does not complete.
std::unique_ptr<Update> makeUpdate(const std::string& preset,
                                   const std::function<void(std::vector<u8>&)>& shape = nullptr);

// The update's board with its board.json changed by `patch`, run with `arguments`.
UpdateRun runWith(const Update& u, const vsim::Json& patch, const std::vector<std::string>& arguments);
// The same with the update's own command line: its image, and /NR.
UpdateRun runUpdate(const Update& u, const vsim::Json& patch);

// A changed block of code in the BIOS part: not the topmost block (which
// every update rewrites) and not the variable store's (which the setup
// variable's write-back writes again), so that a fault there meets only the
// engine.
u32 changedCodeBlock(const Update& u);

}  // namespace vtest
