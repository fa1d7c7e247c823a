/*
 * Each input becomes the start of a flash chip whose variable store is read, then saved to and
 * restored from.
 */
#include "fuzz/store_inputs.hpp"

extern "C" int LLVMFuzzerTestOneInput(const vq::u8* data, std::size_t size) {
    vfuzz::variableStore({data, size});
    return 0;
}
