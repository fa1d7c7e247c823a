/*
 * Builds a flash image in stages. It starts from an erased buffer of 0xFF, writes the optional
 * descriptor at the bottom, then builds each volume and copies it to its offset in the BIOS part
 * at the top. While copying, it notes where each descriptor record lies. Those records' region
 * checksums are sealed only after every volume is in place, because they cover bytes anywhere in
 * the finished flash.
 */
#include "kit/image_builder.hpp"

#include <algorithm>
#include <stdexcept>

namespace vkit {

namespace {

constexpr std::size_t bdrSectionOffset = fileHeaderSize + sectionHeaderSize;

// Returns the byte that makes the file's data sum to zero modulo 256. The data runs from the end
// of its header to the 24-bit size at file+20.
u8 dataChecksum(const Bytes& bytes, std::size_t file) {
    const std::size_t size = bytes[file + 20] | bytes[file + 21] << 8 | bytes[file + 22] << 16;
    u8 sum = 0;
    for (std::size_t i = file + fileHeaderSize; i < file + size; ++i) sum = static_cast<u8>(sum + bytes[i]);
    return static_cast<u8>(0 - sum);
}

}  // namespace

// Maps the BIOS part to the top of the 4 GiB space: with biosSize 0x800000, offset 0x10 gives
// 0x100000000 - 0x800000 + 0x10 = 0xFF800010.
u32 biosAddress(const Flash& flash, u32 offset) {
    return static_cast<u32>((u64{1} << 32) - flash.biosSize + offset);
}

Bytes buildFlash(const Flash& flash) {
    if (flash.biosSize > flash.size) throw std::invalid_argument("BIOS part larger than the flash");
    Bytes bytes(flash.size, 0xFF);
    if (flash.descriptor) writeDescriptor(bytes, *flash.descriptor);
    const std::size_t biosStart = flash.size - flash.biosSize;
    std::vector<std::size_t> records;
    for (const PlacedVolume& placed : flash.volumes) {
        const BuiltVolume built = buildVolume(placed.volume);
        if (u64{placed.offset} + built.bytes.size() > flash.biosSize)
            throw std::invalid_argument("volume at BIOS offset " + std::to_string(placed.offset) + " runs past the flash");
        const std::size_t start = biosStart + placed.offset;
        std::copy(built.bytes.begin(), built.bytes.end(), bytes.begin() + static_cast<std::ptrdiff_t>(start));
        for (std::size_t i = 0; i < placed.volume.files.size(); ++i)
            if (placed.volume.files[i].name == bdrFileName) records.push_back(start + built.fileOffsets[i] + bdrSectionOffset);
    }
    for (const std::size_t record : records) {
        sealRegionChecksums(bytes, record);
        // The checksums are file data: a file that tests its data needs its
        // checksum again, and then no region may cover that checksum byte.
        const std::size_t file = record - bdrSectionOffset;
        // Bit 0x40 of the attributes byte selects the data checksum; a record file without it is
        // finished after one seal.
        if ((bytes[file + 19] & 0x40) == 0) continue;
        bytes[file + 17] = dataChecksum(bytes, file);
        sealRegionChecksums(bytes, record);
        if (bytes[file + 17] != dataChecksum(bytes, file))
            throw std::invalid_argument("a region covers the header of the checksummed record file");
    }
    return bytes;
}

Bytes buildBios(const Flash& flash) {
    Bytes whole = buildFlash(flash);
    whole.erase(whole.begin(), whole.end() - flash.biosSize);
    return whole;
}

}  // namespace vkit
