/*
 * Reads region entries of an Intel flash descriptor at the bottom of the flash, and gives none for
 * any field outside the given bytes.
 */
#include "image/flash_descriptor.hpp"

#include "core/bytes.hpp"

namespace vq {

namespace {

constexpr std::size_t regionSectionUnit = 16;
constexpr std::size_t regionEntrySize = 4;

}  // namespace

bool hasFlashDescriptor(std::span<const u8> flashStart) {
    return fits(flashStart, descriptorSignatureOffset, 4) &&
           le32(flashStart, descriptorSignatureOffset) == descriptorSignature;
}

namespace {

// `half` 0 is the base field of the entry, 1 its limit field.
std::optional<u16> regionField(std::span<const u8> flashStart, std::size_t entry, std::size_t half) {
    if (!hasFlashDescriptor(flashStart) || !fits(flashStart, regionSectionOffset, 1)) return std::nullopt;
    // The section byte counts 16-byte units, and each entry holds a base and then a limit: byte
    // 0x04, entry 1 and the limit give 64 + 4 + 2 = 70.
    const std::size_t at = flashStart[regionSectionOffset] * regionSectionUnit + entry * regionEntrySize + 2 * half;
    if (!fits(flashStart, at, 2)) return std::nullopt;
    // The same mask applies to the base and the limit field.
    return static_cast<u16>(le16(flashStart, at) & regionBaseMask);
}

}  // namespace

std::optional<u16> regionBase(std::span<const u8> flashStart, std::size_t entry) {
    return regionField(flashStart, entry, 0);
}

std::optional<u16> regionLimit(std::span<const u8> flashStart, std::size_t entry) {
    return regionField(flashStart, entry, 1);
}

}  // namespace vq
