/*
 * Each input drives one full update run, which aborts when its verdict breaks a promise.
 */
#include "fuzz/whole_run_inputs.hpp"

extern "C" int LLVMFuzzerTestOneInput(const vq::u8* data, std::size_t size) {
    vfuzz::wholeRun({data, size});
    return 0;
}
