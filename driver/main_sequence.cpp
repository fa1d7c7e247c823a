#include "driver/main_sequence.hpp"

#include "driver/exits.hpp"
#include "driver/service_start.hpp"

namespace vq {

void mainSequence(Program& program) {
    startFlashService(program);
    finish(program, exitSuccess);
}

}  // namespace vq
