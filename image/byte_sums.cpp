#include "image/byte_sums.hpp"

#include <algorithm>
#include <bit>
#include <cstring>

namespace vq {

namespace {

static_assert(std::endian::native == std::endian::little, "the sums load firmware words as host integers");

u64 load64(const u8* p) {
    u64 value;
    std::memcpy(&value, p, sizeof value);
    return value;
}

// Each 16-bit lane gains at most 2 * 255 per word; folding every 128 words
// keeps every lane below 65536, so no carry crosses into its neighbour.
constexpr std::size_t wordsPerFold = 128;
constexpr u64 evenBytes = 0x00FF00FF00FF00FFull;

u8 foldLanes(u64 lanes) {
    return static_cast<u8>(lanes + (lanes >> 16) + (lanes >> 32) + (lanes >> 48));
}

}  // namespace

u8 byteSum(std::span<const u8> bytes) {
    const u8* p = bytes.data();
    std::size_t words = bytes.size() / 8;
    u8 sum = 0;
    while (words > 0) {
        const std::size_t chunk = std::min(words, wordsPerFold);
        u64 lanes = 0;
        for (std::size_t i = 0; i < chunk; ++i, p += 8) {
            const u64 word = load64(p);
            lanes += (word & evenBytes) + ((word >> 8) & evenBytes);
        }
        sum = static_cast<u8>(sum + foldLanes(lanes));
        words -= chunk;
    }
    for (const u8* end = bytes.data() + bytes.size(); p < end; ++p) sum = static_cast<u8>(sum + *p);
    return sum;
}

u32 wordSum(std::span<const u8> bytes) {
    const u8* p = bytes.data();
    const std::size_t pairs = bytes.size() / 8;
    // Two words per load: the low halves add up in the low 32 bits of `all`
    // (carries only run upwards), the high halves are added once more.
    u64 all = 0;
    u64 high = 0;
    for (std::size_t i = 0; i < pairs; ++i, p += 8) {
        const u64 pair = load64(p);
        all += pair;
        high += pair >> 32;
    }
    u32 sum = static_cast<u32>(all + high);
    if (bytes.size() % 8 != 0) {
        u32 last;
        std::memcpy(&last, p, sizeof last);
        sum += last;
    }
    return sum;
}

}  // namespace vq
