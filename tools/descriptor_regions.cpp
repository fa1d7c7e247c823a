/*
 * Reads a flash descriptor's region entries from an image. The signature check gates everything,
 * byte 22 times 16 gives the section's offset, and each 32-bit entry yields a base and limit in 4
 * KiB units.
 */
#include "tools/descriptor_regions.hpp"

#include "core/bytes.hpp"

namespace vboard {

bool hasDescriptor(std::span<const vq::u8> image) { return vq::fits(image, 16, 8) && vq::le32(image, 16) == 0x0FF0A55A; }

vq::u32 regionSection(std::span<const vq::u8> image) { return vq::u32{image[22]} * 16; }

std::vector<DescriptorRegion> descriptorRegions(std::span<const vq::u8> image) {
    std::vector<DescriptorRegion> regions;
    if (!hasDescriptor(image)) return regions;
    const vq::u32 section = regionSection(image);
    for (vq::u32 index = 0; index < 10 && vq::fits(image, section + 4 * index, 4); ++index) {
        const vq::u32 word = vq::le32(image, section + 4 * index);
        // Example: the word 0x01FF0003 gives base 0x3000 and limit 0x1FF * 0x1000 + 0xFFF =
        // 0x1FFFFF.
        const vq::u64 base = (word & 0x7FFF) * vq::u64{0x1000};
        const vq::u64 limit = ((word >> 16) & 0x7FFF) * vq::u64{0x1000} + 0xFFF;
        // A base of all ones, or a limit below the base, marks an entry not in use.
        if ((word & 0x7FFF) == 0x7FFF || base > limit) continue;
        regions.push_back({index, base, limit});
    }
    return regions;
}

const char* regionName(vq::u32 index) {
    static constexpr const char* names[] = {"descriptor", "BIOS", "ME", "GbE", "platform data"};
    // Indexes 5 to 9 all share the one name.
    return index < 5 ? names[index] : "other";
}

}  // namespace vboard
