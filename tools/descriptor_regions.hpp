// The regions an Intel flash descriptor at the start of an image lists, as
// vboard shows them (inspect's text and the flash picture): all ten entries
// with their 15-bit fields, where the utility itself reads only the few it
// needs (image/flash_descriptor.hpp).
#pragma once

#include <span>
#include <vector>

#include "core/machine.hpp"

namespace vboard {

struct DescriptorRegion {
    vq::u32 index = 0;
    vq::u64 base = 0;
    vq::u64 limit = 0;  // the last byte
};

// True when the image starts with a descriptor's signature.
bool hasDescriptor(std::span<const vq::u8> image);
// The region section's offset; the image must have a descriptor.
vq::u32 regionSection(std::span<const vq::u8> image);
// The regions in use, in entry order; none without a descriptor. Entries
// past the end of the image are not read.
std::vector<DescriptorRegion> descriptorRegions(std::span<const vq::u8> image);
// "descriptor", "BIOS", "ME", "GbE", "platform data", then "other".
const char* regionName(vq::u32 index);

}  // namespace vboard
