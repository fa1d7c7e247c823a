// The Super I/O chip's configuration ports.
#pragma once

#include "core/flash_state.hpp"

namespace vq {

inline constexpr u16 sioIndexPort = 0x2E;
inline constexpr u16 sioDataPort = 0x2F;

// Sends the entry key that opens the configuration registers. The program
// never leaves the configuration mode again, and sends the key before every
// access, so it does not depend on what state the chip was left in.
void sioEnterConfig(Program& program);

// Makes `device` the logical device whose registers 0x30 onwards answer.
void sioSelectDevice(Program& program, u8 device);

}  // namespace vq
