/*
 * Lays out the descriptor record as bytes from a Bdr and, once the record sits in a built flash
 * top, fills in its region checksums. bdrRecord writes the fixed header fields, then the region
 * table at bdrRegionTableAt and the carry table right behind it, leaving each region's checksum
 * slot at entry offset 12 zero; bdrFile wraps the record in a raw-section file.
 * sealRegionChecksums reads the region table back from the placed record, sums each region's
 * dwords and stores a signature turned by the region's index.
 */
#include "kit/bdr_writer.hpp"

#include <bit>
#include <stdexcept>

#include "core/bytes.hpp"
#include "kit/text_field.hpp"

namespace vkit {

namespace {

constexpr u16 marker = 0x5AA5;
// Region entry layout: address at 0, unit size at 4, unit count at 8, checksum at 12; bytes 10 and
// 11 stay zero.
constexpr std::size_t regionEntrySize = 16;
// Carry entry layout: tag at 0, length at 4, file GUID from 10, format bytes at 26 and 27.
constexpr std::size_t carryEntrySize = 32;

// High byte first, unlike vq::put16; only the two version fields at 10 and 12 use it.
void putBigEndian16(std::span<u8> bytes, std::size_t offset, u16 value) {
    bytes[offset] = static_cast<u8>(value >> 8);
    bytes[offset + 1] = static_cast<u8>(value);
}

// The carry table follows the region table directly: with two regions it starts at 0x100 + 2 * 16
// = 0x120.
std::size_t carryTableAt(const Bdr& bdr) { return bdrRegionTableAt + bdr.regions.size() * regionEntrySize; }

// The signature stored for region `index`: each byte of the sum turned right
// by one more bit than the byte before, then the word turned by the index.
u32 signature(u32 sum, std::size_t index) {
    u32 bytesTurned = 0;
    for (int i = 0; i < 4; ++i) bytesTurned |= u32{std::rotr(static_cast<u8>(sum >> (8 * i)), i + 1)} << (8 * i);
    // The index wraps modulo 32, so region 33 gets the same word turn as region 1.
    return std::rotr(bytesTurned, static_cast<int>(index % 32));
}

}  // namespace

Bytes bdrRecord(const Bdr& bdr) {
    // Both counts are stored in single bytes at 98 and 102, hence the limit of 255.
    if (bdr.regions.size() > 255 || bdr.carries.size() > 255) throw std::invalid_argument("a record table holds at most 255 entries");
    // Zero-filled, so gaps and every checksum slot read 0; the region table at 0x100 already lies
    // past byte 193, where biosRevision ends, so the fixed fields always fit.
    Bytes record(carryTableAt(bdr) + bdr.carries.size() * carryEntrySize, 0);
    const std::span<u8> r(record);
    r[0] = '$';
    r[1] = 'B';
    r[2] = 'D';
    r[3] = 'R';
    vq::put16(r, 8, marker);
    putBigEndian16(r, 10, bdr.recordVersion);
    putBigEndian16(r, 12, bdr.utilityVersion);
    vq::put32(r, 16, bdr.romSize);
    vq::put32(r, 20, bdr.biosSize);
    vq::put32(r, 24, bdr.blockSize);
    r[28] = bdr.recordFlags;
    putText(r, 32, bdr.biosId, 8, "BIOS identifier");
    putText(r, 40, bdr.versionTag, 4, "version tag");
    vq::put16(r, 44, bdr.year);
    r[46] = bdr.month;
    r[47] = bdr.day;
    r[63] = bdr.smiCommand;
    // Both table offsets are stored in the record, and sealRegionChecksums finds the tables
    // through them alone.
    vq::put16(r, 96, static_cast<u16>(bdrRegionTableAt));
    r[98] = static_cast<u8>(bdr.regions.size());
    r[99] = bdr.regionTableValid;
    vq::put16(r, 100, static_cast<u16>(carryTableAt(bdr)));
    r[102] = static_cast<u8>(bdr.carries.size());
    r[103] = bdr.policy;
    r[104] = bdr.dualBiosMethod;
    // The 32 board data bytes fill 160 to 191, just before biosRevision at 192.
    std::copy(bdr.boardData.begin(), bdr.boardData.end(), r.begin() + 160);
    vq::put16(r, 192, bdr.biosRevision);
    for (std::size_t i = 0; i < bdr.regions.size(); ++i) {
        const std::size_t at = bdrRegionTableAt + i * regionEntrySize;
        vq::put32(r, at, bdr.regions[i].address);
        vq::put32(r, at + 4, bdr.regions[i].unitSize);
        vq::put16(r, at + 8, bdr.regions[i].unitCount);
    }
    for (std::size_t i = 0; i < bdr.carries.size(); ++i) {
        const std::size_t at = carryTableAt(bdr) + i * carryEntrySize;
        const Carry& carry = bdr.carries[i];
        // Bytes 8 and 9 of each entry stay zero.
        putText(r, at, carry.tag, 4, "area tag");
        vq::put32(r, at + 4, carry.length);
        std::copy(carry.file.bytes.begin(), carry.file.bytes.end(), r.begin() + static_cast<std::ptrdiff_t>(at + 10));
        r[at + 26] = carry.format[0];
        r[at + 27] = carry.format[1];
    }
    return record;
}

File bdrFile(const Bdr& bdr) { return sectionFile(bdrFileName, bdrRecord(bdr)); }

void sealRegionChecksums(std::span<u8> flashTop, std::size_t recordOffset) {
    const std::span<u8> record = flashTop.subspan(recordOffset);
    const std::size_t count = record[98];
    const std::size_t table = vq::le16(record, 96);
    // Map address of flashTop's first byte: for a 16 MiB top, 0x100000000 - 0x1000000 =
    // 0xFF000000.
    const u64 bottom = (u64{1} << 32) - flashTop.size();
    std::vector<u32> sums(count, 0);
    // All slots are zeroed before any summing, so a region covering the record sums the same
    // whether or not it was sealed before.
    for (std::size_t i = 0; i < count; ++i) vq::put32(record, table + i * regionEntrySize + 12, 0);
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t at = table + i * regionEntrySize;
        const u64 address = vq::le32(record, at);
        // Length is unit size times unit count, e.g. 0x10000 * 0x68 = 0x680000.
        const u64 length = u64{vq::le32(record, at + 4)} * vq::le16(record, at + 8);
        // Summing goes by dword, so a length that is not a multiple of 4 is rejected along with
        // any region reaching below or past flashTop.
        if (address < bottom || address - bottom + length > flashTop.size() || length % 4 != 0)
            throw std::invalid_argument("region " + std::to_string(i) + " does not lie whole in the flash");
        // The sum wraps modulo 2^32.
        for (u64 offset = address - bottom; offset < address - bottom + length; offset += 4)
            sums[i] += vq::le32(flashTop, static_cast<std::size_t>(offset));
    }
    // Written only after every sum, since a region may cover these very slots and an early write
    // would change later sums.
    for (std::size_t i = 0; i < count; ++i) vq::put32(record, table + i * regionEntrySize + 12, signature(sums[i], i));
}

}  // namespace vkit
