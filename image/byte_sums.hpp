// Sums over byte ranges, the two kinds the firmware checksums use. They run
// over whole images, so they work eight bytes at a time.
#pragma once

#include <span>

#include "core/machine.hpp"

namespace vq {

// The 8-bit sum of the bytes.
u8 byteSum(std::span<const u8> bytes);

// The sum modulo 2^32 of the little-endian 32-bit words at offsets 0, 4, 8, ...
// The span's size must be a multiple of four.
u32 wordSum(std::span<const u8> bytes);

}  // namespace vq
