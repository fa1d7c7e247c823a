// The board firmware's variable service: get a variable (1), get the next
// variable name (2) and set a variable (3), entered by command byte 0xEF on
// the SMI command port with the address of a 48-byte command block in ESI.
//
// The variables live where a real board keeps them: in a variable store
// inside the selected chip's flash. Every call reads the store afresh, so
// after the BIOS is programmed the service answers what the new image holds;
// a set appends the new variable and marks the old one deleted through the
// flash model, as firmware does. Configured from board.json
// "variableService" (docs/board/variable-service.md).
#pragma once

#include <memory>

#include "sim/flash_service_chip.hpp"
#include "sim/virtual_board.hpp"

namespace vsim {

inline constexpr u8 variableServiceCommand = 0xEF;

// Writes go through `flash`, the chips' model the flash interfaces share, so
// that a fault that counts attempts counts the service's writes too.
void installVariableService(VirtualBoard& board, std::shared_ptr<NorFlash> flash);

}  // namespace vsim
