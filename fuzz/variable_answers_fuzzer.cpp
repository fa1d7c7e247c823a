/*
 * Each input is replayed as the firmware's variable-service answers while the setup variable is
 * saved and restored.
 */
#include "fuzz/variable_inputs.hpp"

extern "C" int LLVMFuzzerTestOneInput(const vq::u8* data, std::size_t size) {
    vfuzz::variableAnswers({data, size});
    return 0;
}
