// The descriptor record ("$BDR") and the entries of its two tables.
//
// Each view holds the bytes from the record's (or entry's) first byte on and
// is made only when its fixed part fits, so its accessors read inside the
// span; a table is handed out only when all its entries fit as well.
#pragma once

#include <array>
#include <optional>
#include <span>

#include "core/bytes.hpp"
#include "core/machine.hpp"

namespace vq {

// Name of the FFS file that must hold the record: {56E14F88-234B-4C34-B204-299670447247}.
inline constexpr std::array<u8, 16> bdrFileGuid{0x88, 0x4F, 0xE1, 0x56, 0x4B, 0x23, 0x34, 0x4C,
                                                0xB2, 0x04, 0x29, 0x96, 0x70, 0x44, 0x72, 0x47};
// The record sits behind the file header (24 bytes) and its section header (4 bytes).
inline constexpr std::size_t bdrOffsetInFile = 28;
inline constexpr u16 bdrMarker = 0x5AA5;

struct BdrRecord {
    static constexpr std::size_t tagOffset = 0;                // "$BDR"
    static constexpr std::size_t markerOffset = 8;             // u16 == 0x5AA5, or not a record
    static constexpr std::size_t recordVersionOffset = 10;     // u16, first byte high
    static constexpr std::size_t utilityVersionOffset = 12;    // u16, first byte high
    static constexpr std::size_t romSizeOffset = 16;           // u32, the whole flash part
    static constexpr std::size_t biosSizeOffset = 20;          // u32, the BIOS part at the top
    static constexpr std::size_t blockSizeOffset = 24;         // u32, erase and program block
    static constexpr std::size_t recordFlagsOffset = 28;       // u8
    static constexpr std::size_t biosIdOffset = 32;            // 8 characters, not terminated
    static constexpr std::size_t biosIdSize = 8;
    static constexpr std::size_t versionTagOffset = 40;        // 4 characters
    static constexpr std::size_t versionTagSize = 4;
    static constexpr std::size_t yearOffset = 44;              // u16, plain number
    static constexpr std::size_t monthOffset = 46;             // u8
    static constexpr std::size_t dayOffset = 47;               // u8
    static constexpr std::size_t smiCommandOffset = 63;        // u8, the flash service's command byte
    static constexpr std::size_t regionTableOffsetOffset = 96; // u16, from the record start
    static constexpr std::size_t regionCountOffset = 98;       // u8
    static constexpr std::size_t regionTableValidOffset = 99;  // u8, 1 = table in use
    static constexpr std::size_t carryTableOffsetOffset = 100; // u16, from the record start
    static constexpr std::size_t carryCountOffset = 102;       // u8
    static constexpr std::size_t policyOffset = 103;           // u8, two nibbles
    static constexpr std::size_t dualBiosMethodOffset = 104;   // u8
    static constexpr std::size_t boardDataOffset = 160;        // 32 bytes, the board's own
    static constexpr std::size_t boardDataSize = 32;
    static constexpr std::size_t biosRevisionOffset = 192;     // u16
    static constexpr std::size_t size = 194;                   // every field above lies below this

    std::span<const u8> bytes;  // from the tag to the end of the buffer; at least `size` bytes

    // A view of the record at the start of `from`, when its fixed part fits.
    static std::optional<BdrRecord> at(std::span<const u8> from);

    bool tagged() const { return hasTag(bytes, tagOffset, "$BDR"); }
    u16 marker() const { return le16(bytes, markerOffset); }
    u16 recordVersion() const { return bigEndian16(recordVersionOffset); }
    u16 utilityVersion() const { return bigEndian16(utilityVersionOffset); }
    u32 romSize() const { return le32(bytes, romSizeOffset); }
    u32 biosSize() const { return le32(bytes, biosSizeOffset); }
    u32 blockSize() const { return le32(bytes, blockSizeOffset); }
    u8 recordFlags() const { return bytes[recordFlagsOffset]; }
    std::span<const u8> biosId() const { return bytes.subspan(biosIdOffset, biosIdSize); }
    std::span<const u8> versionTag() const { return bytes.subspan(versionTagOffset, versionTagSize); }
    u16 year() const { return le16(bytes, yearOffset); }
    u8 month() const { return bytes[monthOffset]; }
    u8 day() const { return bytes[dayOffset]; }
    u8 smiCommand() const { return bytes[smiCommandOffset]; }
    u16 regionTableOffset() const { return le16(bytes, regionTableOffsetOffset); }
    u8 regionCount() const { return bytes[regionCountOffset]; }
    u8 regionTableValid() const { return bytes[regionTableValidOffset]; }
    u16 carryTableOffset() const { return le16(bytes, carryTableOffsetOffset); }
    u8 carryCount() const { return bytes[carryCountOffset]; }
    u8 policy() const { return bytes[policyOffset]; }
    u8 dualBiosMethod() const { return bytes[dualBiosMethodOffset]; }
    std::span<const u8> boardData() const { return bytes.subspan(boardDataOffset, boardDataSize); }
    u16 biosRevision() const { return le16(bytes, biosRevisionOffset); }

    // The tables, `regionCount` and `carryCount` entries long; none when
    // they would run past the end of the buffer.
    std::optional<std::span<const u8>> regionTable() const;
    std::optional<std::span<const u8>> carryTable() const;

private:
    u16 bigEndian16(std::size_t offset) const { return static_cast<u16>(bytes[offset] << 8 | bytes[offset + 1]); }
};

// One entry of the region checksum table.
struct RegionEntry {
    static constexpr std::size_t regionAddressOffset = 0;   // u32, in the 4 GiB map; the flash ends at 2^32
    static constexpr std::size_t unitSizeOffset = 4;        // u32
    static constexpr std::size_t unitCountOffset = 8;       // u16; the region is unitSize * unitCount bytes
    static constexpr std::size_t storedChecksumOffset = 12; // u32
    static constexpr std::size_t size = 16;

    std::span<const u8> bytes;  // exactly `size` bytes

    // Entry `index` of a table handed out by BdrRecord::regionTable.
    static RegionEntry in(std::span<const u8> table, std::size_t index) {
        return {table.subspan(index * size, size)};
    }

    u32 regionAddress() const { return le32(bytes, regionAddressOffset); }
    u32 unitSize() const { return le32(bytes, unitSizeOffset); }
    u16 unitCount() const { return le16(bytes, unitCountOffset); }
    u32 storedChecksum() const { return le32(bytes, storedChecksumOffset); }
};

// One entry of the carry-over table.
struct CarryEntry {
    static constexpr std::size_t areaTagOffset = 0;     // 4 characters; "imd$" is the DMI data
    static constexpr std::size_t areaLengthOffset = 4;  // u32, counted from offset 28 of the area's file
    static constexpr std::size_t areaGuidOffset = 10;   // 16 bytes, name of the area's FFS file
    static constexpr std::size_t areaGuidSize = 16;
    static constexpr std::size_t areaFormatOffset = 26; // 2 bytes, equal in ROM and image
    static constexpr std::size_t areaFormatSize = 2;
    static constexpr std::size_t size = 32;

    std::span<const u8> bytes;  // exactly `size` bytes

    // Entry `index` of a table handed out by BdrRecord::carryTable.
    static CarryEntry in(std::span<const u8> table, std::size_t index) {
        return {table.subspan(index * size, size)};
    }

    std::span<const u8> areaTag() const { return bytes.subspan(areaTagOffset, 4); }
    u32 areaLength() const { return le32(bytes, areaLengthOffset); }
    std::span<const u8, areaGuidSize> areaGuid() const { return bytes.subspan<areaGuidOffset, areaGuidSize>(); }
    std::span<const u8> areaFormat() const { return bytes.subspan(areaFormatOffset, areaFormatSize); }
};

}  // namespace vq
