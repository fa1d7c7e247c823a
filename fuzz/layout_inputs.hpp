// What the region-table fuzz target does with one input: the input is the
// region table as the block-table firmware filled the program's buffer, and
// the program judges it, then programs (or saves) by it on a small board
// whose firmware serves the block-table commands. Whatever the table says,
// the program must hand the firmware only memory it owns.
//
// Input layout: byte 0 holds option bits (below), the rest is the table from
// its first byte; the remainder of the 64 KiB buffer is zero.
#pragma once

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <span>

#include "core/flash_state.hpp"
#include "service/block_table_layout.hpp"
#include "service/program_by_layout.hpp"
#include "service/save_by_layout.hpp"
#include "sim/board_directory.hpp"

namespace vfuzz {

inline constexpr vq::u32 layoutChipSize = 0x10000;
inline constexpr vq::u8 layoutReadFails = 0x01;       // the firmware fails every read of one region
inline constexpr vq::u8 layoutStatusUnwritten = 0x02; // it never writes the status of reads and writes
inline constexpr vq::u8 layoutSilentLater = 0x04;     // it stops answering from its fifth command
inline constexpr vq::u8 layoutSmallerFlash = 0x08;    // the program takes the flash for half the chip
inline constexpr vq::u8 layoutSave = 0x10;            // save by the table instead of programming

inline std::unique_ptr<vsim::VirtualBoard> layoutBoard(vq::u8 options) {
    vsim::Json blockTable = {{"regions", {{{"start", 0}, {"length", 0x4000}, {"type", 127}},
                                          {{"start", 0x4000}, {"length", 0xC000}, {"type", 1}}}}};
    if (options & layoutReadFails) blockTable["faults"]["readFails"] = {{{"offset", 0x8000}}};
    if (options & layoutStatusUnwritten) blockTable["faults"]["statusUnwritten"] = {0x21, 0x23};
    if (options & layoutSilentLater) blockTable["faults"]["silentFrom"] = 5;
    const vsim::Json config = {{"chips", {{{"size", layoutChipSize}}}},
                               {"flashService", {{"eraseBlockSize", 0x1000}}},
                               {"blockTable", blockTable},
                               {"faults", {{"files", {{"openFails", true}}}}}};
    std::vector<vq::u8> chip(layoutChipSize);
    for (std::size_t i = 0; i < chip.size(); ++i) chip[i] = static_cast<vq::u8>(i * 7);
    return vsim::boardFromImage({config, {chip}});
}

// A board fault (memory the program does not own handed to the firmware, a
// broken bracket) stops the fuzzer.
inline void regionTable(std::span<const vq::u8> data) {
    const vq::u8 options = data.empty() ? 0 : data[0];
    const std::span<const vq::u8> table = data.empty() ? data : data.subspan(1);
    const auto board = layoutBoard(options);
    vsim::runOnBoard(
        *board,
        [&](vq::Machine& machine, int, const char* const*) {
            vq::Program program{machine};
            vq::FlashState& state = program.state;
            state.smiPort = 0xB2;
            state.romSize = (options & layoutSmallerFlash) ? layoutChipSize / 2 : layoutChipSize;
            state.layoutTable = machine.allocate(vq::LayoutTable::size);
            std::fill_n(state.layoutTable, vq::LayoutTable::size, vq::u8{0});
            std::copy_n(table.begin(), std::min<std::size_t>(table.size(), vq::LayoutTable::size), state.layoutTable);
            if (vq::layoutUsable(program)) {
                if (options & layoutSave) vq::saveByLayout(program, "FUZZ.ROM");  // the open fails: it ends the run
                // The image the table's total asks for, within reason.
                if (state.layoutTotal <= 4 * layoutChipSize) {
                    state.imageSize = state.layoutTotal;
                    state.image = machine.allocate(state.imageSize);
                    for (vq::u32 i = 0; i < state.imageSize; ++i) state.image[i] = static_cast<vq::u8>(i * 13);
                    (void)vq::programByLayout(program);
                }
            }
            machine.exitProgram(0);
        },
        {"fuzz"});
    if (!board->faults().empty()) std::abort();
}

}  // namespace vfuzz
