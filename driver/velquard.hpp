// The program's entry point, called with the machine it runs on.
#pragma once

#include "core/machine.hpp"

namespace vq {

// argumentCount and arguments as in C's main: arguments[0] is the program name.
[[noreturn]] void velquardMain(Machine& machine, int argumentCount, const char* const* arguments);

}  // namespace vq
