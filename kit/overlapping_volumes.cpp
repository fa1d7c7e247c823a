#include "kit/overlapping_volumes.hpp"

#include <stdexcept>
#include <vector>

#include "core/bytes.hpp"
#include "kit/volume_writer.hpp"

namespace vkit {

namespace {

constexpr std::size_t slot = 8;  // the files' size and step

// A file at x has its attributes at x + 19 and its size at x + 20, in the
// slot two further on: every slot says "no checksum attribute, size 8".
void writeSlot(std::span<u8> at, u32 size) {
    at[3] = 0;
    at[4] = static_cast<u8>(size);
    at[5] = static_cast<u8>(size >> 8);
    at[6] = static_cast<u8>(size >> 16);
}

}  // namespace

void resumVolumeHeader(Bytes& image, std::size_t offset) {
    const std::span<u8> header(image.data() + offset, image.size() - offset);
    const std::size_t covered = vq::le16(header, 48);
    vq::put16(header, 50, 0);
    u16 sum = 0;
    for (std::size_t i = 0; i < covered; i += 2) sum = static_cast<u16>(sum + vq::le16(header, i));
    vq::put16(header, 50, static_cast<u16>(0 - sum));
}

Bytes overlappingVolumes(std::size_t size) {
    if (size == 0 || size % overlapPage != 0) throw std::invalid_argument("not a whole number of pages");
    Bytes image(size, 0);
    for (std::size_t page = 0; page < size; page += overlapPage) {
        const std::span<u8> here(image.data() + page, overlapPage);
        for (std::size_t at = volumeHeaderSize; at < overlapPage; at += slot) writeSlot(here.subspan(at), slot);
        // The header's zero vector holds the slots that the page before reads:
        // size 8 for its last file but one, and for its last file the step
        // over this header to this page's first file.
        writeSlot(here.subspan(0), slot);
        writeSlot(here.subspan(slot), slot + volumeHeaderSize);
        std::copy(ffs2FileSystem.bytes.begin(), ffs2FileSystem.bytes.end(), here.begin() + 16);
        vq::put64(here, 32, size - page);
        here[40] = '_';
        here[41] = 'F';
        here[42] = 'V';
        here[43] = 'H';
        vq::put32(here, 44, ovmfVolumeAttributes);
        vq::put16(here, 48, static_cast<u16>(volumeHeaderSize));
        here[55] = 2;
        vq::put32(here, 56, static_cast<u32>((size - page) / overlapPage));
        vq::put32(here, 60, static_cast<u32>(overlapPage));
        vq::put64(here, 64, 0);
        resumVolumeHeader(image, page);
    }
    return image;
}

Bytes packedVolumes(std::size_t size) {
    constexpr std::size_t spacing = 64;
    constexpr std::size_t headerLength = 0xFFFF;  // its words cover 64 KiB
    if (size < headerLength + 1) throw std::invalid_argument("no room for a header of 64 KiB");
    Bytes image(size, 0);
    std::vector<std::size_t> volumes;
    for (std::size_t at = 0; at + headerLength + 1 <= size; at += spacing) {
        const std::span<u8> here(image.data() + at, spacing);
        vq::put64(here, 32, spacing);
        here[40] = '_';
        here[41] = 'F';
        here[42] = 'V';
        here[43] = 'H';
        vq::put16(here, 48, static_cast<u16>(headerLength));
        volumes.push_back(at);
    }
    // A header covers the checksums of the volumes behind it, never those
    // before it (which lie more than 52 bytes back): the last one first.
    for (auto volume = volumes.rbegin(); volume != volumes.rend(); ++volume) resumVolumeHeader(image, *volume);
    return image;
}

}  // namespace vkit
