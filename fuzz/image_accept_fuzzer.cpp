/*
 * libFuzzer entry point: passes each input to imageAcceptance and discards its answer.
 */
#include "fuzz/accept_inputs.hpp"

extern "C" int LLVMFuzzerTestOneInput(const vq::u8* data, std::size_t size) {
    (void)vfuzz::imageAcceptance({data, size});
    return 0;
}
