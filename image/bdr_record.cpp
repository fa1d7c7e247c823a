/*
 * Builds a BdrRecord view only when the buffer holds its fixed part, and hands out a table only
 * when all of its entries fit from the offset the record states.
 */
#include "image/bdr_record.hpp"

namespace vq {

namespace {

std::optional<std::span<const u8>> table(std::span<const u8> record, u16 offset, u8 count, std::size_t entrySize) {
    // A count is at most 255, so the length is at most 255 * 32 = 8160 bytes.
    const std::size_t length = std::size_t{count} * entrySize;
    if (!fits(record, offset, length)) return std::nullopt;
    return record.subspan(offset, length);
}

}  // namespace

std::optional<BdrRecord> BdrRecord::at(std::span<const u8> from) {
    if (!fits(from, 0, size)) return std::nullopt;
    return BdrRecord{from};
}

std::optional<std::span<const u8>> BdrRecord::regionTable() const {
    return table(bytes, regionTableOffset(), regionCount(), RegionEntry::size);
}

std::optional<std::span<const u8>> BdrRecord::carryTable() const {
    return table(bytes, carryTableOffset(), carryCount(), CarryEntry::size);
}

}  // namespace vq
