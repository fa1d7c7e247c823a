// The EC that holds the dual-BIOS register on some boards: its index/data
// pair is found through the configuration pair 0x4E/0x4F.
#pragma once

#include <optional>

#include "core/flash_state.hpp"

namespace vq {

// The EC's index port as the board's configuration registers name it
// (logical device 0x10, registers 0x60 high and 0x61 low).
u16 readEcBase(Program& program);

// The EC's index port, read once and kept in `ecBase`; none when the
// configuration registers name no usable pair (0, or 0xFFFF where nothing
// answers), so that no access goes to port 0 or wraps past 0xFFFF.
std::optional<u16> ecIndexPort(Program& program);

// Asks the EC to act on a changed register: writes 1 to the handshake
// register and polls until the EC clears bit 0, at most 500 times, 100 µs
// apart.
void ecHandshake(Program& program, u16 indexPort);

}  // namespace vq
