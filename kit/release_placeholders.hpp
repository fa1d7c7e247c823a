// A vendor's release never holds one board's own data: in its place stand
// the placeholders of releaseIdentity(). This puts them into a flash image
// whose data a board's flash gave, so that an update with it shows what the
// utility carries over.
#pragma once

#include <span>

#include "kit/guid.hpp"

namespace vkit {

// In the image whose descriptor record has its tag at `record`: the record's
// board data, every area its carry-over table lists (the "imd$" areas get
// the DMI placeholder text, the others zeros), the OEM data of the first
// identity record in the BIOS part from `biosStart` on, and the MAC of the
// descriptor's GbE region; changed files with the checksum attribute get
// their checksum again. The caller seals the record's region checksums.
void putReleasePlaceholders(std::span<u8> image, std::size_t record, std::size_t biosStart);

}  // namespace vkit
