// Whole images: a flash with its descriptor, ME and GbE regions below the
// BIOS, and the BIOS part at the top with its firmware volumes. Every
// descriptor record in the volumes gets its region checksums computed over
// the finished flash.
#pragma once

#include <optional>
#include <vector>

#include "kit/bdr_writer.hpp"
#include "kit/flash_descriptor_writer.hpp"
#include "kit/volume_writer.hpp"

namespace vkit {

struct PlacedVolume {
    u32 offset = 0;  // from the start of the BIOS part
    Volume volume{};
};

struct Flash {
    u32 size = 0x1000000;
    u32 biosSize = 0x800000;  // the BIOS part: the top biosSize bytes
    std::optional<Descriptor> descriptor = Descriptor{};
    std::vector<PlacedVolume> volumes{};
};

// Address in the 4 GiB map of a byte `offset` bytes into the BIOS part.
u32 biosAddress(const Flash& flash, u32 offset);

// The whole flash, lowest address first.
Bytes buildFlash(const Flash& flash);
// Only the BIOS part: the last biosSize bytes of buildFlash.
Bytes buildBios(const Flash& flash);

}  // namespace vkit
