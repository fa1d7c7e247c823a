// Byte-wise search for a four-character firmware tag that begins with "$".
#pragma once

#include <optional>
#include <span>

#include "core/machine.hpp"

namespace vq {

// Answers the offset of the first position p below `length` at which `range`
// holds the tag. A "$" is tested alone first, then all four bytes. A
// position whose four bytes would leave `range` is not tried, so the search
// never reads outside the span it was given; callers that want candidates up
// to the last byte of an area pass a span that reaches three bytes further.
std::optional<u32> findTag(std::span<const u8> range, u32 length, const char (&tag)[5]);

}  // namespace vq
