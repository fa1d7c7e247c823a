#include "kit/flash_descriptor_writer.hpp"

#include <stdexcept>
#include <string>

#include "core/bytes.hpp"

namespace vkit {

namespace {

// Section bases, as the map words give them in 16-byte units.
constexpr u32 componentSection = 0x30;
constexpr u32 regionSection = 0x40;
constexpr u32 masterSection = 0x80;
constexpr u32 strapSection = 0x100;
constexpr u32 upperMap = 0xEFC;
constexpr u32 vsccTable = 0xDF0;

constexpr u32 regionCount = 10;     // a 100-series descriptor lists ten regions
constexpr u32 unusedRegion = 0x00007FFF;
constexpr u32 masterCount = 3;      // host CPU/BIOS, ME, GbE
constexpr u32 strapLength = 18;     // PCH strap dwords
constexpr u32 regionBiosIndex = 1;
constexpr u32 regionMeIndex = 2;
constexpr u32 regionGbeIndex = 3;

constexpr std::size_t gbeChecksumWord = 0x3F;
constexpr u16 gbeChecksumTotal = 0xBABA;

u32 regionWord(const FlashRegion& region, std::size_t flashSize, const char* name) {
    const bool aligned = region.base % 0x1000 == 0 && (u64{region.limit} + 1) % 0x1000 == 0;
    if (!aligned || region.limit < region.base || region.limit >= flashSize)
        throw std::invalid_argument(std::string(name) + " region does not lie on 4 KiB boundaries inside the flash");
    return (region.base >> 12) | ((region.limit >> 12) << 16);
}

// Component density code of one SPI part: 512 KiB << code.
u32 densityCode(std::size_t flashSize) {
    u32 code = 0;
    while ((std::size_t{0x80000} << code) < flashSize) ++code;
    return code;
}

void writeDescriptorRegion(std::span<u8> flash, const Descriptor& d) {
    std::fill(flash.begin(), flash.begin() + descriptorRegionSize, 0xFF);
    vq::put32(flash, 0x10, descriptorSignature);
    // FLMAP0: component and region bases, one component. The region count
    // field is written, not left erased; this generation reads a fixed
    // number of regions whatever it says, and shipping descriptors hold 0.
    vq::put32(flash, 0x14, (componentSection >> 4) | ((regionSection >> 4) << 16));
    // FLMAP1: master base and count, strap base and length.
    vq::put32(flash, 0x18, (masterSection >> 4) | (masterCount << 8) | ((strapSection >> 4) << 16) | (strapLength << 24));
    // FLMAP2: processor strap base 0x300 with one dword; register init table at 0x310.
    vq::put32(flash, 0x1C, 0x30 | (1u << 8) | (0x31u << 16));

    // FLCOMP: density of component 1, no component 2, 17 MHz reads, 50/30 MHz fast reads.
    vq::put32(flash, componentSection, densityCode(flash.size()) | (0xFu << 4) | (6u << 17) | (1u << 20) | (4u << 21) |
                                           (4u << 24) | (4u << 27));
    vq::put32(flash, componentSection + 4, 0);            // FLILL: no invalid instructions
    vq::put32(flash, componentSection + 8, 0);            // FLPB

    for (u32 i = 0; i < regionCount; ++i) vq::put32(flash, regionSection + 4 * i, unusedRegion);
    vq::put32(flash, regionSection, 0);                   // the descriptor: its first 4 KiB
    vq::put32(flash, regionSection + 4 * regionBiosIndex, regionWord(d.bios, flash.size(), "BIOS"));
    vq::put32(flash, regionSection + 4 * regionMeIndex, regionWord(d.me, flash.size(), "ME"));
    vq::put32(flash, regionSection + 4 * regionGbeIndex, regionWord(d.gbe, flash.size(), "GbE"));

    // Masters: read access in bits 8-19, write access in bits 20-31, per region.
    vq::put32(flash, masterSection, 0x00A00B00);          // host: reads descriptor, BIOS, GbE; writes BIOS, GbE
    vq::put32(flash, masterSection + 4, 0x00400D00);      // ME: reads descriptor, ME, GbE; writes ME
    vq::put32(flash, masterSection + 8, 0x00800900);      // GbE: reads descriptor, GbE; writes GbE

    for (u32 i = 0; i < strapLength; ++i) vq::put32(flash, strapSection + 4 * i, 0);
    vq::put32(flash, 0x300, 0);                           // processor strap
    vq::put32(flash, 0x310, 0);                           // register init table: empty

    // The upper map names the table of SPI parts the chipset may meet: one
    // part, a W25Q128 (JEDEC EF 40 18), as two dwords.
    vq::put32(flash, upperMap, (vsccTable >> 4) | (2u << 8));
    vq::put32(flash, vsccTable, 0x001840EF);
    vq::put32(flash, vsccTable + 4, 0x20052005);
}

void writePartitionTable(std::span<u8> me, u16 version) {
    // 16 bytes of ROM bypass, then the table: header and one data partition,
    // which begins with the firmware's version record ("$MN2"), where tools
    // that show the region look for its version.
    std::fill(me.begin(), me.begin() + 16, 0);
    const std::span<u8> table = me.subspan(16);
    constexpr std::size_t headerLength = 0x20;
    std::fill(table.begin(), table.begin() + headerLength + 0x20, 0);
    table[0] = '$';
    table[1] = 'F';
    table[2] = 'P';
    table[3] = 'T';
    vq::put32(table, 4, 1);        // entries
    table[8] = 0x20;               // header version 2.0
    table[9] = 0x10;               // entry version
    table[10] = headerLength;
    vq::put16(table, 24, version); // tool version: major, minor, hotfix, build
    vq::put16(table, 26, 0);
    vq::put16(table, 28, 1);
    vq::put16(table, 30, 1000);
    u8 sum = 0;
    for (std::size_t i = 0; i < headerLength; ++i) sum = static_cast<u8>(sum + table[i]);
    table[11] = static_cast<u8>(0 - sum);
    // One data partition, 4 KiB into the region.
    const std::span<u8> entry = table.subspan(headerLength, 0x20);
    entry[0] = 'M';
    entry[1] = 'F';
    entry[2] = 'S';
    entry[3] = 0;
    vq::put32(entry, 8, 0x1000);   // offset from the region start
    vq::put32(entry, 12, 0x1000);  // length
    vq::put32(entry, 28, 0x00000001);  // flags: data partition
    const std::span<u8> partition = me.subspan(0x1000, 0x1000);
    std::fill(partition.begin(), partition.end(), 0xFF);
    partition[0] = '$';
    partition[1] = 'M';
    partition[2] = 'N';
    partition[3] = '2';
    vq::put32(partition, 4, 0);
    vq::put16(partition, 8, version);
    vq::put16(partition, 10, 0);
    vq::put16(partition, 12, 1);
    vq::put16(partition, 14, 1000);
}

void writeGbe(std::span<u8> gbe, const std::array<u8, 6>& mac) {
    // Two 4 KiB banks of the NVM image; the first is valid.
    std::fill(gbe.begin(), gbe.begin() + 0x80, 0);
    std::copy(mac.begin(), mac.end(), gbe.begin());
    vq::put16(gbe, 0x0A, 0x0800);  // image version 0.8
    u16 sum = 0;
    for (std::size_t word = 0; word < gbeChecksumWord; ++word) sum = static_cast<u16>(sum + vq::le16(gbe, 2 * word));
    vq::put16(gbe, 2 * gbeChecksumWord, static_cast<u16>(gbeChecksumTotal - sum));
}

}  // namespace

void writeDescriptor(std::span<u8> flash, const Descriptor& d) {
    if (flash.size() < descriptorRegionSize) throw std::invalid_argument("flash too small for a descriptor");
    writeDescriptorRegion(flash, d);
    writePartitionTable(flash.subspan(d.me.base, d.me.limit + 1 - d.me.base), d.fptVersion);
    writeGbe(flash.subspan(d.gbe.base, d.gbe.limit + 1 - d.gbe.base), d.mac);
}

}  // namespace vkit
