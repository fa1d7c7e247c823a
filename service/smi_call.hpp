// The one way a block reaches a firmware service: an OUT of the command byte
// to the SMI command port, with the block's address in EBX.
#pragma once

#include "core/flash_state.hpp"

namespace vq {

// The firmware has served the call, and its answer is in the block, when
// this returns. ESI is left at 0: the services reached this way ignore it.
void smiCall(Program& program, u8 command, u32 second, const u8* block);

}  // namespace vq
