#include "platform/mapped_prefix.hpp"

#include <algorithm>

namespace vq {

std::span<const u8> mappedPrefix(Machine& machine, u32 address, u32 length) {
    const u64 room = 0x100000000ull - address;
    length = static_cast<u32>(std::min<u64>(length, room));
    if (length == 0) return {};
    std::span<u8> whole = machine.map(address, length);
    if (!whole.empty()) return whole;
    // A range is mapped only if all of it is, so every shorter prefix of a
    // mapped prefix is mapped too: halve the gap between a length known to
    // be mapped and one known not to be.
    u32 mapped = 0;
    u32 unmapped = length;
    while (unmapped - mapped > 1) {
        const u32 middle = mapped + (unmapped - mapped) / 2;
        if (machine.map(address, middle).empty())
            unmapped = middle;
        else
            mapped = middle;
    }
    if (mapped == 0) return {};
    return machine.map(address, mapped);
}

}  // namespace vq
