// The two steps between the flash's record and the acceptance rules: the
// line naming the flash part, and reading the image file whole into the
// ImageBuffer.
#pragma once

#include "core/flash_state.hpp"

namespace vq {

// "Flash Type   : " with the part the service named, or "!!! Unknown Flash Type !!!".
void showFlashType(Program& program);

// Reads the file named first on the command line into the ImageBuffer
// (`image`, `imageSize`). Ends the run when the file cannot be opened or
// read whole, or when the buffer cannot be had.
void loadImage(Program& program);

}  // namespace vq
