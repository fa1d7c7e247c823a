// The Intel flash descriptor at the first byte of a flash, as far as the
// utility reads it: the signature, the region section, and the bases of the
// BIOS region and of the region that holds the partition table.
#pragma once

#include <optional>
#include <span>

#include "core/machine.hpp"

namespace vq {

inline constexpr std::size_t descriptorSignatureOffset = 16;  // u32 == 0x0FF0A55A
inline constexpr u32 descriptorSignature = 0x0FF0A55A;
inline constexpr std::size_t regionSectionOffset = 22;        // u8, in units of 16 bytes
inline constexpr std::size_t biosRegionEntry = 1;             // region entries are 4 bytes each
inline constexpr std::size_t partitionRegionEntry = 2;
// Region bases and limits in 4 KiB units, kept to 13 bits as the utility always has:
// every region of the boards it serves begins below 32 MiB.
inline constexpr u16 regionBaseMask = 0x1FFF;
inline constexpr u32 regionBaseUnit = 0x1000;

bool hasFlashDescriptor(std::span<const u8> flashStart);

// The base field of a region entry (in 4 KiB units); none without a
// descriptor, or when the entry lies past the end of `flashStart`.
std::optional<u16> regionBase(std::span<const u8> flashStart, std::size_t entry);
// The limit field of a region entry (its last 4 KiB unit), read the same way.
std::optional<u16> regionLimit(std::span<const u8> flashStart, std::size_t entry);

}  // namespace vq
