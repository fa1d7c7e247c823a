/*
 * Each input is searched as AML bytes for the _S5_ package; the result is discarded.
 */
#include "fuzz/platform_inputs.hpp"

extern "C" int LLVMFuzzerTestOneInput(const vq::u8* data, std::size_t size) {
    vfuzz::s5SleepType({data, size});
    return 0;
}
