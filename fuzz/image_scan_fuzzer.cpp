/*
 * libFuzzer entry point: checks each input's volumes as a whole image and ignores the verdict.
 */
#include "fuzz/fuzz_inputs.hpp"

extern "C" int LLVMFuzzerTestOneInput(const vq::u8* data, std::size_t size) {
    vfuzz::imageScan({data, size});
    return 0;
}
