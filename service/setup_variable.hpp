// Keeping the setup variable across the update: read before the BIOS chips
// are programmed, written back over what the new BIOS put there afterwards.
// Neither operation prints or stops the program; whatever fails, the update
// goes on and the variable keeps what the new BIOS gave it.
#pragma once

#include "core/flash_state.hpp"

namespace vq {

void saveSetupVariable(Program& program);
void restoreSetupVariable(Program& program);

}  // namespace vq
