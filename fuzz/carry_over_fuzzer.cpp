/*
 * libFuzzer entry point: runs each input through the carry-over target, which aborts on any board
 * fault or flash change.
 */
#include "fuzz/carry_over_inputs.hpp"

extern "C" int LLVMFuzzerTestOneInput(const vq::u8* data, std::size_t size) {
    vfuzz::carryOver({data, size});
    return 0;
}
