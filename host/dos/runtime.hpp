// The 32-bit part's own runtime: what a hosted C++ library would give the
// program, and no more (allocation, the mem* functions, abort).
#pragma once

#include "core/machine.hpp"
#include "host/dos/gateway.hpp"
#include "host/dos/heap.hpp"

namespace vqdos {

// From here on operator new allocates from the heap, and the runtime's own
// failures can say so on DOS.
void startRuntime(const BootInfo& boot, Heap& heap);

// Ends the process with a line on standard error; for the runtime's own
// failures, which the program never meets when the backend is sound.
[[noreturn]] void endWithMessage(const char* text, vq::u8 code);
// Runs the constructors of static objects, in link order.
void runConstructors();

}  // namespace vqdos
