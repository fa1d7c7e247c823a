#include "kit/volume_writer.hpp"

#include <algorithm>
#include <stdexcept>

#include "core/bytes.hpp"

namespace vkit {

namespace {

constexpr u8 volumeRevision = 2;
constexpr u8 fileTypePad = 0xF0;

// Pad files carry no name: all sixteen bytes erased.
File padFile(std::size_t size) {
    Guid unnamed;
    unnamed.bytes.fill(0xFF);
    return {.name = unnamed, .type = fileTypePad, .checksummed = false, .body = Bytes(size - fileHeaderSize, 0xFF)};
}

void place(BuiltVolume& built, std::size_t offset, const Bytes& file) {
    std::copy(file.begin(), file.end(), built.bytes.begin() + static_cast<std::ptrdiff_t>(offset));
}

void writeHeader(Bytes& bytes, const Volume& volume) {
    const std::span<u8> header(bytes.data(), volumeHeaderSize);
    std::fill(header.begin(), header.end(), 0);  // zero vector, and the block map's terminator
    std::copy(volume.fileSystem.bytes.begin(), volume.fileSystem.bytes.end(), header.begin() + 16);
    vq::put64(header, 32, volume.length);
    header[40] = '_';
    header[41] = 'F';
    header[42] = 'V';
    header[43] = 'H';
    vq::put32(header, 44, ovmfVolumeAttributes);
    vq::put16(header, 48, static_cast<u16>(volumeHeaderSize));
    header[55] = volumeRevision;
    vq::put32(header, 56, volume.length / volume.blockSize);
    vq::put32(header, 60, volume.blockSize);
    u16 sum = 0;
    for (std::size_t offset = 0; offset < volumeHeaderSize; offset += 2) sum = static_cast<u16>(sum + vq::le16(header, offset));
    vq::put16(header, 50, static_cast<u16>(0 - sum));
}

}  // namespace

BuiltVolume buildVolume(const Volume& volume) {
    if (volume.blockSize == 0 || volume.length % volume.blockSize != 0 || volume.length < volumeHeaderSize)
        throw std::invalid_argument("volume length " + std::to_string(volume.length) + " is not a whole number of " +
                                    std::to_string(volume.blockSize) + "-byte blocks");
    BuiltVolume built{Bytes(volume.length, 0xFF), {}};
    writeHeader(built.bytes, volume);
    std::size_t offset = volumeHeaderSize;
    for (const File& file : volume.files) {
        const Bytes bytes = fileBytes(file);
        if (offset > volume.length || bytes.size() > volume.length - offset)
            throw std::invalid_argument("file " + file.name.text() + " does not fit in its volume");
        place(built, offset, bytes);
        built.fileOffsets.push_back(offset);
        offset = (offset + bytes.size() + 7) & ~std::size_t{7};
    }
    if (volume.topFile) {
        const Bytes top = fileBytes(*volume.topFile);
        const std::size_t gap = volume.length - std::min<std::size_t>(offset, volume.length);
        if (top.size() % 8 != 0 || top.size() > gap || (gap - top.size() != 0 && gap - top.size() < fileHeaderSize))
            throw std::invalid_argument("top file " + volume.topFile->name.text() + " does not fit at the volume's end");
        if (gap != top.size()) place(built, offset, fileBytes(padFile(gap - top.size())));
        place(built, volume.length - top.size(), top);
    }
    return built;
}

}  // namespace vkit
