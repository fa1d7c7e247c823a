// Running the carry-over steps on a board whose 64 KiB chip holds a carry
// flash (kit/carry_flash.hpp) at its top, after the service start and both
// record searches, as in a run: the flash's record then replaces the chip
// size the service reports with the carry flash's.
#pragma once

#include <functional>
#include <map>
#include <string>

#include "core/flash_state.hpp"
#include "kit/carry_flash.hpp"
#include "sim/virtual_board.hpp"

namespace vtest {

using vkit::Bytes;

struct CarrySetup {
    vq::u8 optionFlags = 0;
    vq::u8 extraFlags = 0;
    // Runs after the record searches, before the step: region policy fields,
    // programSize and the like. programSize starts as imageSize.
    std::function<void(vq::Program&)> prepare = [](vq::Program&) {};
    // Changes to board.json, e.g. heap faults.
    std::function<void(vsim::Json&)> configure = [](vsim::Json&) {};
};

struct CarryRun {
    vsim::RunResult result;
    Bytes image;        // the ImageBuffer after the step, when the step came back
    Bytes flashBefore;  // the whole chip
    Bytes flashAfter;
    std::string screen;
    vq::FlashState state;
    std::map<std::string, vq::u64> counters;  // the board's, e.g. flashBytesRead
};

CarryRun runCarry(const Bytes& flash, const Bytes& image, void (*step)(vq::Program&), const CarrySetup& setup = {});

// Where the named file's data (28 bytes in) begin in a built carry flash or
// its BIOS part, found by a walk of the test's own; throws when the file is
// not there.
std::size_t areaOffset(const Bytes& built, const vkit::Guid& file);

}  // namespace vtest
