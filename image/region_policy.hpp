// How the part of the flash below the BIOS is read (through the window or
// through the flash service) and whether it is programmed at all.
#pragma once

#include <optional>
#include <span>

#include "core/flash_state.hpp"

namespace vq {

// How many bytes of the flash's start are read to find its partition table.
inline constexpr u32 descriptorReadSize = 8192;
// The partition-table version after which the part below the BIOS must be
// read through the service and rewritten.
inline constexpr u16 serviceFptVersion = 11;

// Offset of the partition table ("$FPT") in a flash image that starts at
// `flashStart`: on a 16-byte step from the base of the descriptor's region
// entry 2, until a word of all ones. None when there is no descriptor, or
// the search reaches the end of `flashStart` first.
std::optional<std::size_t> findFpt(std::span<const u8> flashStart);
// The table's first version word, when the table and that word are there.
std::optional<u16> fptVersion(std::span<const u8> flashStart);

// Sets `fptVersionRom` (from the flash's first 8 KiB, read through the
// service) and `fptVersionFile`; ends the run with "!!! Not enough memory !!!"
// when the read buffer cannot be had.
void compareDescriptors(Program& program);

// What one `policy` byte of a descriptor record decides: the low nibble for
// `nonBiosViaService`, the high nibble for `keepNonBios`.
void applyPolicyByte(FlashState& state, u8 policy);

// Sets the region-policy fields of the state; with \NoId first takes the
// image record's flash size as `romSize`.
void regionPolicy(Program& program);

}  // namespace vq
