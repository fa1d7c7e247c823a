// How many bytes at the top of the flash an update rewrites, decided by the
// Intel flash descriptor at the bottom of the present flash.
#pragma once

#include <span>

#include "core/flash_state.hpp"

namespace vq {

// What the flash's first block says about the update.
enum class FlashLayout {
    noDescriptor,      // no descriptor: the whole flash is programmed
    biosRegionAtZero,  // the BIOS region starts at the bottom: the whole flash, and a power cycle
    biosRegionAbove,   // something lies below the BIOS region: only the BIOS part, the rest kept
};
FlashLayout flashLayout(std::span<const u8> firstBlock);

// The byte count the programming engine rewrites; may set `needPowerCycle`
// and `keepNonBios`. Reads the flash's first block through the service and
// ends the run with "!!! Not enough memory !!!" when its buffer cannot be had.
u32 effectiveSize(Program& program);

}  // namespace vq
