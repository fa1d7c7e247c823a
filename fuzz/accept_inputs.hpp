// A (flash, image) pair as one fuzz input, and what the acceptance target
// does with it: the flash lies at the top of a small board's chip, the image
// in a heap block as a run holds it, and the update's checks run over both.
//
// Input layout: byte 0 holds option bits (bit 0: \NoId), bytes 1-2 the
// flash part's length (little-endian, cut to what the input and the chip
// hold), then the flash part, then the image.
#pragma once

#include <algorithm>
#include <memory>
#include <span>
#include <vector>

#include "core/exits.hpp"
#include "core/flash_state.hpp"
#include "driver/image_load.hpp"
#include "driver/main_sequence.hpp"
#include "driver/program_size.hpp"
#include "image/check_image.hpp"
#include "image/region_policy.hpp"
#include "sim/board_directory.hpp"

namespace vfuzz {

inline constexpr vq::u32 pairChipSize = 0x10000;
inline constexpr std::size_t pairHeader = 3;
inline constexpr vq::u8 pairNoId = 0x01;

struct FlashImagePair {
    vq::u8 options = 0;
    std::span<const vq::u8> flash;
    std::span<const vq::u8> image;
};

inline FlashImagePair splitPair(std::span<const vq::u8> data) {
    if (data.size() < pairHeader) return {0, {}, data};
    const std::size_t stated = data[1] | (data[2] << 8);
    const std::span<const vq::u8> rest = data.subspan(pairHeader);
    const std::size_t flash = std::min({stated, rest.size(), std::size_t{pairChipSize}});
    return {data[0], rest.first(flash), rest.subspan(flash)};
}

// The default board's firmware on one 64 KiB chip whose top holds the flash part.
inline std::unique_ptr<vsim::VirtualBoard> pairBoard(std::span<const vq::u8> flash) {
    std::vector<vq::u8> chip(pairChipSize, 0xFF);
    std::copy(flash.begin(), flash.end(), chip.end() - static_cast<std::ptrdiff_t>(flash.size()));
    const vsim::Json config = {{"chips", {{{"size", pairChipSize}}}}, {"flashService", {{"partName", "FUZZ"}}}};
    return vsim::boardFromImage({config, {chip}});
}

// The flash's record search, the acceptance rules, the programmed size and
// the region policy; a refusal ends the run as it would (exit code 1), an
// accepted pair with exit code 0.
inline vsim::RunResult imageAcceptance(std::span<const vq::u8> data) {
    const FlashImagePair pair = splitPair(data);
    const auto board = pairBoard(pair.flash);
    return vsim::runOnBoard(
        *board,
        [&](vq::Machine& machine, int, const char* const*) {
            vq::Program program{machine};
            if (pair.options & pairNoId) program.state.extraFlags |= vq::extraNoId;
            vq::readFlashInformation(program);
            const auto size = static_cast<vq::u32>(pair.image.size());
            if (size != 0) {
                program.state.image = machine.allocate(size);
                std::copy(pair.image.begin(), pair.image.end(), program.state.image);
            }
            program.state.imageSize = size;
            vq::checkImage(program);
            vq::decideProgramSize(program);
            vq::regionPolicy(program);
            vq::finish(program, vq::exitSuccess);
        },
        {"fuzz"});
}

}  // namespace vfuzz
