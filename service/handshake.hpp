// The two answers by which the firmware flash service accepts the probe. They
// are the one thing the program and the firmware agree on by definition, so
// this header is shared with whatever stands in for the firmware.
#pragma once

#include "core/machine.hpp"

namespace vq {

// Selects the service tag "$QXT" for every later request.
inline constexpr u32 firstHandshake = 0x5A1E7A11;
// Selects the service tag "$QX1" for every later request.
inline constexpr u32 secondHandshake = 0x5A1E7A22;

static_assert(firstHandshake != secondHandshake);

}  // namespace vq
