// Finding and starting the firmware flash service: the first steps of the
// main sequence.
#pragma once

#include "core/flash_state.hpp"

namespace vq {

// Finds the anchor, takes the SMI command port from it, allocates the zeroed
// FlashRequest, probes the service with command byte 0x90 and keeps the three
// sizes it answers. Ends the run when any of it fails.
void startFlashService(Program& program);

}  // namespace vq
