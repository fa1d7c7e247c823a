// The 32-bit part's own runtime: what a hosted C++ library would give the
// program, and no more (allocation, the mem* functions, abort).
#pragma once

#include "host/dos/heap.hpp"

namespace vqdos {

void setRuntimeHeap(Heap* heap);
// Runs the constructors of static objects, in link order.
void runConstructors();

}  // namespace vqdos
