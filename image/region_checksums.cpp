/*
 * Writes a checksum into each region entry of a descriptor record's table. Each region is found in
 * a buffer that ends at the top of the 32-bit space, summed as words, and mixed by its entry
 * index. Stored values are cleared before any summing and written only after all of it.
 */
#include "image/region_checksums.hpp"

#include <array>
#include <bit>
#include <optional>

#include "core/bytes.hpp"
#include "image/bdr_record.hpp"
#include "image/byte_sums.hpp"

namespace vq {

namespace {

// regionCount is one byte, so the working storage has a fixed size.
constexpr std::size_t maxRegions = 255;

// The region's bytes, rounded up to whole words, when they lie in the buffer.
std::optional<std::span<const u8>> regionBytes(std::span<const u8> buffer, RegionEntry entry) {
    // The buffer's first byte sits at this address: a 16 MiB buffer starts at 0xFF000000, so a
    // region at 0xFF100000 starts 0x100000 into it.
    const u64 bottom = addressSpaceTop - buffer.size();
    const u64 length = static_cast<u32>(entry.unitSize() * u32{entry.unitCount()});
    const u64 words = (length + 3) & ~u64{3};
    if (words == 0) return std::span<const u8>{};  // nothing to read, wherever it starts
    if (entry.regionAddress() < bottom) return std::nullopt;
    const u64 start = entry.regionAddress() - bottom;
    if (start + words > buffer.size()) return std::nullopt;
    return buffer.subspan(static_cast<std::size_t>(start), static_cast<std::size_t>(words));
}

}  // namespace

// Each byte is rotated right within itself by its position plus one, then the whole word right by
// index mod 32: a sum of 1 at index 0 becomes 0x80.
u32 mixChecksum(u32 sum, u32 index) {
    u32 mixed = 0;
    for (unsigned byte = 0; byte < 4; ++byte) {
        const u8 value = static_cast<u8>(sum >> (8 * byte));
        mixed |= u32{std::rotr(value, static_cast<int>(byte + 1))} << (8 * byte);
    }
    return std::rotr(mixed, static_cast<int>(index % 32));
}

bool regionChecksums(std::span<u8> buffer, std::span<u8> record) {
    const auto view = BdrRecord::at(record);
    if (!view || !view->tagged() || view->marker() != bdrMarker) return false;
    if (view->regionTableValid() != 1) return true;
    const auto table = view->regionTable();
    if (!table) return true;
    const std::span<u8> entries = record.subspan(view->regionTableOffset(), table->size());
    const std::size_t count = view->regionCount();

    // Zeroing every stored checksum first means that a region covering the table sums it with all
    // checksums zero.
    std::array<u32, maxRegions> kept{};
    for (std::size_t i = 0; i < count; ++i) {
        kept[i] = RegionEntry::in(entries, i).storedChecksum();
        put32(entries, i * RegionEntry::size + RegionEntry::storedChecksumOffset, 0);
    }
    std::array<u32, maxRegions> computed{};
    std::array<bool, maxRegions> inside{};
    for (std::size_t i = 0; i < count; ++i) {
        const auto bytes = regionBytes(buffer, RegionEntry::in(entries, i));
        inside[i] = bytes.has_value();
        if (inside[i]) computed[i] = mixChecksum(wordSum(*bytes), static_cast<u32>(i));
    }
    // Nothing is written until every sum is done, so no new value enters another region's sum;
    // regions outside the buffer get back their saved value.
    for (std::size_t i = 0; i < count; ++i)
        put32(entries, i * RegionEntry::size + RegionEntry::storedChecksumOffset, inside[i] ? computed[i] : kept[i]);
    return true;
}

}  // namespace vq
