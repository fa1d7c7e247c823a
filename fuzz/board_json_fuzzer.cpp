/*
 * Feeds each fuzz input to the board target as board.json text.
 */
#include "fuzz/board_inputs.hpp"

extern "C" int LLVMFuzzerTestOneInput(const vq::u8* data, std::size_t size) {
    vfuzz::boardJson({data, size});
    return 0;
}
