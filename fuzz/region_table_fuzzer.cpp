/*
 * Each libFuzzer input goes, as one byte span, to vfuzz::regionTable; the result is always 0.
 */
#include "fuzz/layout_inputs.hpp"

extern "C" int LLVMFuzzerTestOneInput(const vq::u8* data, std::size_t size) {
    vfuzz::regionTable({data, size});
    return 0;
}
