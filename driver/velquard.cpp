#include "driver/velquard.hpp"

#include "driver/flash_state.hpp"

namespace vq {

void velquardMain(Machine& machine, int argumentCount, const char* const* arguments) {
    Program program{machine};
    program.argumentCount = argumentCount > 0 ? argumentCount - 1 : 0;
    program.arguments = argumentCount > 0 ? arguments + 1 : arguments;
    machine.exitProgram(0);
}

}  // namespace vq
