// Asking the firmware flash service how the board switches between its two
// BIOS chips.
#pragma once

#include "core/flash_state.hpp"

namespace vq {

inline constexpr u8 noDualBiosAnswer = 0xFF;

// The firmware's one-byte answer, with `dualBiosAnswered` 1; 0xFF with
// `dualBiosAnswered` 0 when the firmware did not answer or could not be asked.
u8 queryDualBios(Program& program);

}  // namespace vq
