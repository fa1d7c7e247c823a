// Region checksums of a descriptor record: a 32-bit signature for each region
// of the flash its table lists, so that damage to those regions shows.
#pragma once

#include <span>

#include "core/machine.hpp"

namespace vq {

// `buffer` holds the last buffer.size() bytes below 2^32; `record` is the
// bytes from a record's tag to the end of the memory that holds it (in use,
// inside `buffer`). Answers false, writing nothing, when the record lacks
// its tag or marker or its fixed part does not fit. Otherwise writes every
// entry's storedChecksum, computed with all of them zero, and answers true;
// a table not in use, or one that runs past the record's memory, is left
// alone. An entry whose region (or its last word) does not lie inside the
// buffer is not summed and keeps the checksum it had.
bool regionChecksums(std::span<u8> buffer, std::span<u8> record);

// The byte-wise and word-wise rotations that turn a region's sum into the
// checksum stored for entry `index`.
u32 mixChecksum(u32 sum, u32 index);

}  // namespace vq
