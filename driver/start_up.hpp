// Preparing the machine before the command line is read.
#pragma once

#include "core/flash_state.hpp"

namespace vq {

// The cursor shape that shows no cursor on a VGA: start line 1 after end line 0.
inline constexpr u16 hiddenCursor = 0x0100;

// Text mode 3 (which clears the screen), the cursor shape kept for the end
// and hidden meanwhile, both option bytes cleared.
void startUp(Program& program);

}  // namespace vq
