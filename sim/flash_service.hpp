// The board firmware's flash service: the "$ASF" anchor in the BIOS segment
// (and, on a board that asks for one, a second anchor naming a port where
// nothing answers), and the SMI handler that serves FlashRequest blocks (probe, read, erase,
// write, begin, end, notify, dual-BIOS query) on the selected flash chip.
//
// It decodes each block from raw bytes at its own offsets and shares with the
// program only the two handshake answers. Configured from board.json
// "flashService" (docs/board/flash-service.md).
#pragma once

#include <memory>

#include "sim/flash_service_chip.hpp"
#include "sim/virtual_board.hpp"

namespace vsim {

// Answers the flash chips as the service drives them, for the board's other
// firmware that reaches the same chips.
std::shared_ptr<NorFlash> installFlashService(VirtualBoard& board);

}  // namespace vsim
