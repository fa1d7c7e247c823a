#include "driver/main_sequence.hpp"

#include "driver/exits.hpp"

namespace vq {

void mainSequence(Program& program) { finish(program, exitSuccess); }

}  // namespace vq
