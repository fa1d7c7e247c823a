// The Intel flash descriptor at the bottom of a flash image, and the two
// regions beside the BIOS that carry data of their own: the management
// engine's partition table ("$FPT") and the Gigabit Ethernet NVM with the
// board's MAC address. Laid out as a 100-series (Sunrise Point) descriptor.
#pragma once

#include <array>
#include <span>

#include "kit/guid.hpp"

namespace vkit {

// A region of the flash in bytes from the flash's first byte; `limit` is
// its last byte. Both ends lie on 4 KiB boundaries.
struct FlashRegion {
    u32 base = 0;
    u32 limit = 0;
};

struct Descriptor {
    FlashRegion bios{0x800000, 0xFFFFFF};
    FlashRegion me{0x001000, 0x7FDFFF};
    FlashRegion gbe{0x7FE000, 0x7FFFFF};
    std::array<u8, 6> mac{0x02, 0x56, 0x51, 0x00, 0x00, 0x01};
    u16 fptVersion = 11;  // first version word of the partition table
};

// The descriptor region itself: region 0, the first 4 KiB.
inline constexpr u32 descriptorRegionSize = 0x1000;
inline constexpr u32 descriptorSignature = 0x0FF0A55A;

// Writes the descriptor, the partition table at the start of the ME region
// and the GbE NVM into `flash`. Throws when a region does not fit the flash
// or does not lie on 4 KiB boundaries.
void writeDescriptor(std::span<u8> flash, const Descriptor& descriptor);

}  // namespace vkit
