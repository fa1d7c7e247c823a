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

#include <gtest/gtest.h>

namespace vtest {

// Whether `after` is what an update with `image` leaves on a flash that held
// `before`. Outside the variable store's volume: withBoardData(image, before).
// In the store, where the firmware appends a new copy when the setup variable
// is written back (so the bytes move), what counts is what the firmware
// shows: every variable as the image has it, except "AMITSESetup", which
// holds the contents the flash held before when the utility keeps them
// (the whole variable at an equal size, its first 80 bytes otherwise, nothing
// when those 80 bytes are blank).
::testing::AssertionResult holdsUpdate(const std::vector<vq::u8>& after, const std::vector<vq::u8>& image,
                                       const std::vector<vq::u8>& before, bool identity = true);

// The same for bytes whose carried data are already in `expected` (a BIOS
// part alone, say): `after` is `expected` with the setup variable kept from
// `before`.
::testing::AssertionResult holdsWithSetupKept(const std::vector<vq::u8>& after, const std::vector<vq::u8>& expected,
                                              const std::vector<vq::u8>& before);

}  // namespace vtest
