// The program's course once the command line is accepted: the steps of the
// save job or the update job in their fixed order, and the ending.
#pragma once

#include "core/flash_state.hpp"

namespace vq {

[[noreturn]] void mainSequence(Program& program);

}  // namespace vq
