#include "image/gbe_region.hpp"

#include "core/bytes.hpp"

namespace vq {

std::optional<GbeRegion> findGbeRegion(std::span<const u8> flash) {
    using D = FlashDescriptor;
    if (!fits(flash, D::signatureOffset, 4) || le32(flash, D::signatureOffset) != D::signature) return std::nullopt;
    if (!fits(flash, D::regionSectionOffset, 1)) return std::nullopt;
    const std::size_t section = std::size_t{flash[D::regionSectionOffset]} * 16;
    if (!fits(flash, section + D::gbeBaseOffset, 4)) return std::nullopt;
    const u16 base = le16(flash, section + D::gbeBaseOffset) & D::regionFieldMask;
    const u16 limit = le16(flash, section + D::gbeLimitOffset) & D::regionFieldMask;
    // A base above the limit is how the descriptor marks any unused region;
    // it would otherwise give a length below zero.
    if (base == D::unusedBase || limit == 0 || base > limit) return std::nullopt;
    return GbeRegion{u64{base} * D::regionUnit, (u64{limit} + 1 - base) * D::regionUnit};
}

}  // namespace vq
