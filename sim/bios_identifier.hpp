// The BIOS identifier the board's firmware keeps in its F-segment at
// 0xFF500: by default the identifier of the descriptor record in the flash
// the board starts from, or what board.json "biosId" says.
#pragma once

#include "sim/virtual_board.hpp"

namespace vsim {

void installBiosIdentifier(VirtualBoard& board);

}  // namespace vsim
