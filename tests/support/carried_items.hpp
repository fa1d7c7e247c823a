// What a board's flash should hold after an update: the image, except where
// the utility carries the board's own data over from the flash.
#pragma once

#include <vector>

#include "core/machine.hpp"

namespace vtest {

// The image with the board data, the DMI and OEM key areas (and the key
// file's checksum byte), the OEM data and the GbE region taken from the
// flash where the flash holds them, found with the utility's own views. Both
// must be whole flash images of the same layout. Without `identity` (as
// under \NoId) only the GbE region is carried.
std::vector<vq::u8> withBoardData(const std::vector<vq::u8>& image, const std::vector<vq::u8>& flash,
                                  bool identity = true);

}  // namespace vtest
