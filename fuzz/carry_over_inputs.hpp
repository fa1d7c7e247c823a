// The carry-over fuzz target: a (flash, image) pair through the three
// carry-over steps on a board, as a run reaches them. The fuzz target and
// the corpus replay test call it.
//
// Input: one byte of options, a 16-bit little-endian flash length n, n bytes
// that become the top of a 64 KiB chip, and the image. A run may refuse the
// image; it must never read or write outside its buffers, change the flash,
// or touch memory the board did not give it.
#pragma once

#include <algorithm>
#include <cstdlib>
#include <span>
#include <vector>

#include "core/bytes.hpp"
#include "core/flash_state.hpp"
#include "driver/service_start.hpp"
#include "image/bdr_search.hpp"
#include "image/carry_over.hpp"
#include "image/firmware_volume.hpp"
#include "sim/board_directory.hpp"

namespace vfuzz {

// Bits of the options byte.
inline constexpr vq::u8 carryViaService = 0x01;     // the region policy reads the non-BIOS part through the service
inline constexpr vq::u8 carryBiosPartOnly = 0x40;   // only the BIOS part is programmed

inline void carryOver(std::span<const vq::u8> data) {
    constexpr vq::u32 chipSize = 0x10000;
    if (data.size() < 3) return;
    const vq::u8 options = data[0];
    const std::size_t flashLength = std::min<std::size_t>({vq::le16(data, 1), data.size() - 3, chipSize});
    const std::span<const vq::u8> flash = data.subspan(3, flashLength);
    const std::span<const vq::u8> image = data.subspan(3 + flashLength);

    std::vector<vq::u8> chip(chipSize, 0xFF);
    std::copy(flash.begin(), flash.end(), chip.end() - static_cast<std::ptrdiff_t>(flash.size()));
    // The heap takes no block above 16 MiB, as a DOS machine's memory ends
    // somewhere: a record that states a huge flash meets "Not enough memory".
    const vsim::Json config = {{"chips", {{{"size", chipSize}}}},
                               {"flashService", {{"blockSize", 0x1000}, {"eraseBlockSize", 0x1000}}},
                               {"faults", {{"heap", {{"maxBlock", 0x1000000}}}}}};
    const std::unique_ptr<vsim::VirtualBoard> board = vsim::boardFromImage({config, {chip}});
    vsim::runOnBoard(
        *board,
        [&](vq::Machine& machine, int, const char* const*) {
            vq::Program program{machine};
            vq::FlashState& state = program.state;
            state.optionFlags = options & vq::optionClearDmi;
            state.extraFlags = options & vq::extraNoOemId;
            vq::startFlashService(program);
            vq::findRomBdr(program);
            state.image = machine.allocate(static_cast<vq::u32>(image.size()));
            state.imageSize = static_cast<vq::u32>(image.size());
            std::copy(image.begin(), image.end(), state.image);
            vq::findFileBdr(program);
            if (!state.fileBdrFound) machine.exitProgram(1);
            // What checkImage, effectiveSize and regionPolicy would leave.
            state.programSize = (options & carryBiosPartOnly) != 0 ? state.romBiosSize : state.imageSize;
            if (state.fileRomSize > state.fileBiosSize) {
                state.nonBiosPresent = 1;
                state.nonBiosSize = state.fileRomSize - state.fileBiosSize;
                state.nonBiosViaService = (options & carryViaService) != 0 ? 1 : 0;
            }
            vq::carryDmi(program);
            vq::carryOemId(program);
            vq::carryDescriptor(program);
            (void)vq::imageVolumesValid(std::span<const vq::u8>(state.image, state.imageSize));
            machine.exitProgram(0);
        },
        {"fuzz"});
    if (!board->faults().empty() || board->chips().at(0).bytes != chip) std::abort();
}

}  // namespace vfuzz
