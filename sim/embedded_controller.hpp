// The EC: its configuration pair 0x4E (index) and 0x4F (data), which needs
// no entry key and names the EC's own index/data pair in registers 0x60
// (high byte) and 0x61 (low byte) of logical device 0x10; and that pair,
// whose register 0x2A is the board's dual-BIOS register when
// "embeddedController.dualBios" says so and whose register 0x2B bit 0 is the
// handshake the EC clears once it has acted. A board without an
// "embeddedController" section has no EC (docs/board/dual-bios.md).
#pragma once

#include "sim/virtual_board.hpp"

namespace vsim {

void installEmbeddedController(VirtualBoard& board);

}  // namespace vsim
