// The part of a physical range that can be read from its start.
#pragma once

#include <span>

#include "core/machine.hpp"

namespace vq {

// The longest mapped run of bytes beginning at `address`, at most `length`
// long (and never past 4 GiB); empty when `address` itself is not mapped.
// Reads that the firmware's layout bounds only loosely ("the 64 KiB after
// this table", a table length nobody checks) use it so that they stop where
// memory stops.
std::span<const u8> mappedPrefix(Machine& machine, u32 address, u32 length);

}  // namespace vq
