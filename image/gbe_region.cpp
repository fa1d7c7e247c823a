#include "image/gbe_region.hpp"

#include "image/flash_descriptor.hpp"

namespace vq {

std::optional<GbeRegion> findGbeRegion(std::span<const u8> flash) {
    const auto base = regionBase(flash, gbeRegionEntry);
    const auto limit = regionLimit(flash, gbeRegionEntry);
    if (!base || !limit) return std::nullopt;
    // A base above the limit is how the descriptor marks any unused region;
    // it would otherwise give a length below zero.
    if (*base == unusedRegionBase || *limit == 0 || *base > *limit) return std::nullopt;
    return GbeRegion{u64{*base} * regionBaseUnit, (u64{*limit} + 1 - *base) * regionBaseUnit};
}

}  // namespace vq
