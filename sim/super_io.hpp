// The Super I/O chip at the configuration ports 0x2E (index) and 0x2F (data).
//
// Its configuration registers answer only after the entry key 0x87 0x01
// 0x55 0x55 has been written to the index port; before that the data port
// reads all ones and ignores writes. Register 0xEF of logical device 7 is
// the board's dual-BIOS register when "superIo.dualBios" says so, and a
// plain register (0 at power-on, bit 1 clear) otherwise. A board without a
// "superIo" section has no Super I/O: the ports are unclaimed
// (docs/board/dual-bios.md).
#pragma once

#include "sim/virtual_board.hpp"

namespace vsim {

void installSuperIo(VirtualBoard& board);

}  // namespace vsim
