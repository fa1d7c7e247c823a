// Programming the ImageBuffer into the selected chip region by region
// through the block-table interface.
#pragma once

#include "core/flash_state.hpp"

namespace vq {

enum class LayoutResult {
    verified,          // every programmable region read back equal to the image
    sizeMismatch,      // `layoutTotal` is not the image size: the message is shown, nothing was sent
    unverified,        // some region still differed, or could not be read back; the report is shown
    tableLeavesImage,  // an entry reaches past the ImageBuffer: nothing was sent or shown
};

// Needs a usable table (`layoutUsable`) and the image loaded. Writes every
// programmable region that differs from the image (erase, then write), then
// reads each programmable region back, rewriting it up to three times while it
// differs. Type-127 regions and empty entries are never erased or written.
LayoutResult programByLayout(Program& program);

}  // namespace vq
