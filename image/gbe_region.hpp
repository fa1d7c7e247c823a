// Region 3 of the Intel flash descriptor: the Gigabit Ethernet NVM, which
// holds the board's own MAC address.
#pragma once

#include <optional>
#include <span>

#include "core/machine.hpp"

namespace vq {

inline constexpr std::size_t gbeRegionEntry = 3;
inline constexpr u16 unusedRegionBase = 0x1FFF;

// Bytes from the start of the flash image, where region 3 lies.
struct GbeRegion {
    u64 offset = 0;
    u64 length = 0;
};

// Region 3 as the descriptor at the start of `flash` states it; none
// without the signature, when the descriptor's fields lie past the span, or
// when the region is unused (base 0x1FFF, limit 0, or a base above the
// limit). Whether the region itself lies inside the span is the caller's
// question.
std::optional<GbeRegion> findGbeRegion(std::span<const u8> flash);

}  // namespace vq
