#include "driver/program_size.hpp"

#include "core/console.hpp"
#include "core/exits.hpp"
#include "image/effective_size.hpp"

namespace vq {

void decideProgramSize(Program& program) {
    FlashState& state = program.state;
    state.programSize = effectiveSize(program);
    bool fits = true;
    if (state.programSize != state.imageSize) {
        fits = state.romBiosSize == state.fileBiosSize;
        state.programSize = state.romBiosSize;
    }
    // The engine copies the last programSize bytes of the image into the top
    // programSize bytes of the flash: both must hold that many.
    if (!fits || state.programSize > state.imageSize || state.programSize > state.romSize) {
        putLine(program, "!!! BIOS Size Mismatch !!!");
        finish(program, exitFailure);
    }
}

}  // namespace vq
