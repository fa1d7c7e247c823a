// Puts the board's devices and firmware services on a VirtualBoard, each
// configured from its own section of board.json.
#pragma once

#include "sim/virtual_board.hpp"

namespace vsim {

void installDevices(VirtualBoard& board);

}  // namespace vsim
