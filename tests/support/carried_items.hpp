// What a board's flash should hold after an update: the image, except where
// the utility carries the board's own data over from the flash.
#pragma once

#include <vector>

#include "core/machine.hpp"

namespace vtest {

struct ByteRange {
    std::size_t offset = 0;
    std::size_t length = 0;
};

// Where the flash holds the items an update carries, in this order where
// present: the board data, the DMI area, the OEM key area, the key file's
// checksum byte, the OEM data, the GbE region. Found with the utility's own
// views. Without `identity` (as under \NoId) only the GbE region.
std::vector<ByteRange> carriedRanges(const std::vector<vq::u8>& flash, bool identity = true);

// The image with the carried items taken from the flash. Both must be whole
// flash images of the same layout.
std::vector<vq::u8> withBoardData(const std::vector<vq::u8>& image, const std::vector<vq::u8>& flash,
                                  bool identity = true);

}  // namespace vtest
