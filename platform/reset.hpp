// Restarting the machine through the chipset's reset control register.
#pragma once

#include "core/flash_state.hpp"

namespace vq {

// Asks for a hard reset and waits for the chipset to act on it.
[[noreturn]] void resetSystem(Program& program);

}  // namespace vq
