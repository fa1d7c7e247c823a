// The board firmware's block-table flash interface: commands 0x20 to 0x25 on
// the SMI command port, serving region reads, erases and writes on the
// selected chip and handing out the region table.
//
// It decodes the 17-byte parameter blocks and the table from raw bytes at its
// own offsets, drives the same flash chips (and their faults and timing) as
// the request-block flash service, and logs a `block-command` event for every
// command. Configured from board.json "blockTable" (docs/board/block-table.md);
// a board without that section has no such interface.
#pragma once

#include <memory>

#include "sim/flash_service_chip.hpp"
#include "sim/virtual_board.hpp"

namespace vsim {

void installBlockTableFirmware(VirtualBoard& board, std::shared_ptr<NorFlash> flash);

}  // namespace vsim
