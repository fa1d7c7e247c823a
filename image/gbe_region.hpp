// Region 3 of the Intel flash descriptor: the Gigabit Ethernet NVM, which
// holds the board's own MAC address.
#pragma once

#include <optional>
#include <span>

#include "core/machine.hpp"

namespace vq {

struct FlashDescriptor {
    static constexpr std::size_t signatureOffset = 16;      // u32 == 0x0FF0A55A, or no descriptor
    static constexpr u32 signature = 0x0FF0A55A;
    static constexpr std::size_t regionSectionOffset = 22;  // u8, in 16-byte units
    static constexpr std::size_t gbeBaseOffset = 12;        // u16 in the region section; bits 0-12, 4 KiB units
    static constexpr std::size_t gbeLimitOffset = 14;       // u16 in the region section; bits 0-12, 4 KiB units
    static constexpr u16 regionFieldMask = 0x1FFF;
    static constexpr u16 unusedBase = 0x1FFF;
    static constexpr u32 regionUnit = 0x1000;
};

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
