// The two descriptor records of a run as views: the flash's, mapped afresh
// from the flash window on each use, and the image's, inside the ImageBuffer.
#pragma once

#include <optional>

#include "core/flash_state.hpp"
#include "image/bdr_record.hpp"

namespace vq {

// None when the search found no record (or the window no longer shows it).
std::optional<BdrRecord> romRecord(Program& program);
std::optional<BdrRecord> fileRecord(const Program& program);

}  // namespace vq
