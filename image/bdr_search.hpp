// The two descriptor-record searches of the run: the flash's record, whose
// sizes and command byte replace what the flash service reported, and the
// image's record. A record in a file with another name ends the run.
#pragma once

#include "core/flash_state.hpp"

namespace vq {

void findRomBdr(Program& program);
void findFileBdr(Program& program);

}  // namespace vq
