// The region table of the block-table interface: asked for once at start-up
// (command 0x25), and judged fit for saving and programming or not.
#pragma once

#include <span>

#include "core/bytes.hpp"
#include "service/block_table.hpp"

namespace vq {

// The LayoutTable: a 64 KiB heap buffer the firmware fills. Little-endian.
class LayoutTable {
public:
    static constexpr u32 size = 0x10000;
    static constexpr std::size_t sizeOffset = 0;      // u32: set to `size` by the program before the call
    static constexpr std::size_t validOffset = 5;     // u8: non-zero when the firmware filled the table
    static constexpr std::size_t countOffset = 6;     // u16: number of entries
    static constexpr std::size_t entriesOffset = 16;  // LayoutEntry records, packed
    static constexpr std::size_t entryBytes = 9;
    static constexpr std::size_t entryStartOffset = 0;   // u32
    static constexpr std::size_t entryLengthOffset = 4;  // u32
    static constexpr std::size_t entryTypeOffset = 8;    // u8
    static constexpr u32 maxEntries = (size - entriesOffset) / entryBytes;  // 7280

    explicit LayoutTable(const u8* table) : bytes_(table, size) {}

    bool valid() const { return bytes_[validOffset] != 0; }
    u16 count() const { return le16(bytes_, countOffset); }
    // The entries that lie inside the buffer, whatever the count claims.
    u32 entryCount() const { return count() < maxEntries ? count() : maxEntries; }
    // index < entryCount().
    LayoutEntry entry(u32 index) const {
        const std::size_t at = entriesOffset + std::size_t{index} * entryBytes;
        return {le32(bytes_, at + entryStartOffset), le32(bytes_, at + entryLengthOffset), bytes_[at + entryTypeOffset]};
    }

private:
    std::span<const u8, size> bytes_;
};

// Allocates the LayoutTable (kept in `layoutTable` until finish frees it),
// asks the firmware to fill it, and answers true when the firmware marked it
// valid with a non-zero count. False also when it cannot be allocated.
bool queryLayout(Program& program);

// True when saving and programming are to go through the region table: a
// valid table whose count fits in the buffer, with a type-127 entry, whose
// every entry lies inside the flash (`romSize`), and whose lengths add up to
// a total above 0 that fits in 32 bits. Sets `layoutTotal` to that total (0
// when the answer is false).
bool layoutUsable(Program& program);

}  // namespace vq
