// How many bytes at the top of the flash the update rewrites.
#pragma once

#include "core/flash_state.hpp"

namespace vq {

// Sets `programSize` from `effectiveSize`; an image that is not exactly
// that size must carry a BIOS part of the flash's BIOS size, which is then
// what is programmed. Ends the run with "!!! BIOS Size Mismatch !!!" when
// it does not, or when the size would reach outside the image or the flash.
void decideProgramSize(Program& program);

}  // namespace vq
