// The descriptor record ("$BDR") with its region checksum table and
// carry-over table, in the file the utility looks for it in.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "kit/ffs_writer.hpp"

namespace vkit {

// A region of the flash whose checksum the record keeps.
struct Region {
    u32 address = 0;  // in the 4 GiB map: the flash's last byte is at 0xFFFFFFFF
    u32 unitSize = 0x1000;
    u16 unitCount = 0;
};

// An area of the board's own data carried over from the flash into the image.
struct Carry {
    std::string tag{};  // four characters; "imd$" is the DMI data
    u32 length = 0;   // bytes, counted from offset 28 of the area's file
    Guid file{};
    std::array<u8, 2> format{0x01, 0x00};
};

struct Bdr {
    u16 recordVersion = 0x0100;
    u16 utilityVersion = 0x0200;
    u32 romSize = 0x1000000;
    u32 biosSize = 0x800000;
    u32 blockSize = 0x10000;
    u8 recordFlags = 0x02;  // unchanged blocks below the BIOS need not be rewritten
    std::string biosId = "VQDEF001";  // eight characters
    std::string versionTag = "R01a";  // four characters
    u16 year = 2024;
    u8 month = 3;
    u8 day = 14;
    u8 smiCommand = 0x91;
    u8 regionTableValid = 1;
    std::vector<Region> regions{};
    std::vector<Carry> carries{};
    u8 policy = 0xFF;  // both nibbles leave the region policy to the other rules
    u8 dualBiosMethod = 0;
    std::array<u8, 32> boardData{};
    u16 biosRevision = 1;
};

// Offsets inside the record where the kit puts the two tables.
inline constexpr std::size_t bdrRegionTableAt = 0x100;
inline constexpr std::size_t bdrRecordFixedSize = 194;

// The record's bytes, with every stored region checksum 0.
Bytes bdrRecord(const Bdr& bdr);
// The file named bdrFileName holding the record behind a raw section header.
File bdrFile(const Bdr& bdr);

// Computes and writes the region checksums of the record whose tag is at
// `recordOffset` in `flashTop` (the last flashTop.size() bytes below 2^32).
// Throws when a region does not lie inside `flashTop`.
void sealRegionChecksums(std::span<u8> flashTop, std::size_t recordOffset);

}  // namespace vkit
