// What belongs to one board rather than to a BIOS release: the values the
// utility carries from the flash into every new image, so that an update
// keeps the board's serial numbers, OEM key, OEM data and MAC address.
#pragma once

#include <array>

#include "kit/ffs_writer.hpp"

namespace vkit {

struct BoardIdentity {
    std::array<u8, 32> boardData{};  // the descriptor record's board data
    Bytes dmi;                       // the DMI area ("imd$"), 256 bytes: product name, serial numbers
    Bytes oa3;                       // the OEM activation key area ("oa3$"), 64 bytes
    Bytes oemData;                   // the identity record's OEM data, 16 bytes
    std::array<u8, 6> mac{};         // the address in the Gigabit Ethernet region
};

// The default virtual board's own values.
BoardIdentity defaultBoardIdentity();
// The placeholders a BIOS release carries where each board has its own
// ("To Be Filled By O.E.M.", an erased key, Intel's placeholder MAC
// 88:88:88:88:87:88); the sizes are those of the default board's.
BoardIdentity releaseIdentity();

}  // namespace vkit
