#include "driver/velquard.hpp"

#include "driver/flash_state.hpp"

namespace vq {

void velquardMain(Machine& machine, int argumentCount, const char* const* arguments) {
    (void)argumentCount;
    (void)arguments;
    machine.exitProgram(0);
}

}  // namespace vq
