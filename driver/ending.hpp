// How an update run ends once programming is over: a count-down and a
// power-cycling reset, a reset, back to DOS, or a power-off on a key press.
#pragma once

#include "core/flash_state.hpp"

namespace vq {

// `programmed` tells whether the chips were programmed and verified; an
// update that programmed nothing does not go back to DOS with exit code 0.
[[noreturn]] void endUpdate(Program& program, bool programmed);

}  // namespace vq
