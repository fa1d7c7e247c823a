// The program's course once the command line is accepted: the steps of the
// save job or the update job in their fixed order, and the ending.
#pragma once

#include "core/flash_state.hpp"

namespace vq {

[[noreturn]] void mainSequence(Program& program);

// The first steps of every run: the flash service and what the flash says
// about itself (its descriptor record). Ends the run on a refusal.
void readFlashInformation(Program& program);

// The update's checks, from the flash type line to the image's volumes: the
// image is loaded, accepted, sized, and changed in memory only. Comes back
// only when the image may be programmed; every refusal ends the run with the
// flash as it was.
void acceptImage(Program& program);

}  // namespace vq
