#include "service/find_tag.hpp"

#include <algorithm>
#include <cstring>

namespace vq {

std::optional<u32> findTag(std::span<const u8> range, u32 length, const char (&tag)[5]) {
    if (length == 0 || range.size() < 4) return std::nullopt;
    const std::size_t positions = std::min<std::size_t>(length, range.size() - 3);
    const u8* const bytes = range.data();
    const u8* const stop = bytes + positions;
    // The "$" alone first (memchr finds it at memory speed), then the whole
    // tag; a tag that does not begin with "$" is therefore never found.
    for (const u8* p = bytes; p < stop; ++p) {
        p = static_cast<const u8*>(std::memchr(p, '$', static_cast<std::size_t>(stop - p)));
        if (p == nullptr) break;
        if (std::memcmp(p, tag, 4) == 0) return static_cast<u32>(p - bytes);
    }
    return std::nullopt;
}

}  // namespace vq
