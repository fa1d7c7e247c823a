// Which blocks of the programmed range the engine erases, writes and
// verifies: those where the present flash differs from the image, plus the
// ones below the BIOS part that the image's record and the region policy
// force or keep out.
#pragma once

#include <span>

#include "core/flash_state.hpp"

namespace vq {

// The top programSize bytes of the flash, cut into blocks of blockSize.
struct ProgramRange {
    u32 base = 0;    // flash address of the first byte
    u32 blocks = 0;  // number of blocks
};

ProgramRange programRange(const FlashState& state);

// How many bytes at the bottom of the range are read through the service
// because the window does not show them (the part below the BIOS, when the
// region policy says so); 0 when the window shows the whole range.
u32 servicedBytes(const FlashState& state);

// `present` is a heap block of servicedBytes bytes that receives what the
// service reads; `window` is the flash window's view of the range, compared
// with the image in place above that. `map` gets one entry per block, 1 for
// a block to program.
void buildChangeMap(Program& program, std::span<const u8> window, std::span<u8> present, std::span<u8> map);

// How many of the lowest blocks of the range lie in the first `bytes` bytes
// of the flash. Counted in flash addresses, so an image of the BIOS part
// alone, whose range starts above the flash's non-BIOS part, has none there.
u32 blocksBelow(const FlashState& state, u64 bytes);

}  // namespace vq
