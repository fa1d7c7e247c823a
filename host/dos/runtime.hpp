// The 32-bit part's own runtime: what a hosted C++ library would give the
// program, and no more (static constructors, allocation, the mem* functions,
// abort); and the bring-up that every entry of this host starts with.
#pragma once

#include <string_view>

#include "core/machine.hpp"
#include "host/dos/dos_machine.hpp"

namespace vqdos {

// The first thing an entry does, once: makes the heap over the memory the
// start-up gave (operator new allocates from it from here on, and the
// runtime's own failures can say so on DOS), runs the constructors of static
// objects in link order, and answers the DOS machine over the heap.
DosMachine& startHost(const BootInfo& boot);

// The program's path, as DOS puts it after the environment (argv[0]); empty
// where there is none.
std::string_view programPath(const BootInfo& boot);

// Ends the process with a line on standard error; for the runtime's own
// failures, which the program never meets when the backend is sound.
[[noreturn]] void endWithMessage(const char* text, vq::u8 code);

}  // namespace vqdos
