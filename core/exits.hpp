// The ways back to DOS: finish, and the three fixed screens that end a run.
#pragma once

#include "core/flash_state.hpp"

namespace vq {

inline constexpr u8 exitSuccess = 0;
inline constexpr u8 exitFailure = 1;

// Frees the run-long buffers, restores the cursor shape of the start, puts
// the cursor at the start of the row below the last line and exits.
[[noreturn]] void finish(Program& program, u8 code);

// The notices for a utility or an image that is too old; exit code 1.
[[noreturn]] void utilityOutdated(Program& program);
[[noreturn]] void imageOutdated(Program& program);

// The title and the usage lines; exit code 0.
[[noreturn]] void showUsage(Program& program);

}  // namespace vq
