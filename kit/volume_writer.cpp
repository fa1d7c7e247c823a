/*
 * Builds a firmware volume's bytes from a Volume description. buildVolume checks the block map
 * (blockMapOf), fills length bytes with 0xFF, writes the header and its checksum (writeHeader),
 * and copies any raw body after the header. It then serialises files with fileBytes at
 * 8-byte-aligned offsets after the body, putting the extended-header pad file first when a name is
 * given. Last, it places an optional top file so that it ends at the volume's end, with a pad file
 * filling any gap. fileOffsets records file starts, without the extended-header file.
 */
#include "kit/volume_writer.hpp"

#include <algorithm>
#include <stdexcept>

#include "core/bytes.hpp"

namespace vkit {

namespace {

// Written at header offset 55.
constexpr u8 volumeRevision = 2;
constexpr u8 fileTypePad = 0xF0;
// The block map starts here; each run takes 8 bytes, plus an all-zero terminator run, so one run
// gives a 72-byte header.
constexpr std::size_t blockMapAt = 56;

// Pad files carry no name: all sixteen bytes erased.
File padFile(std::size_t size) {
    // Callers must pass a size of at least fileHeaderSize, or the body size underflows.
    Guid unnamed;
    unnamed.bytes.fill(0xFF);
    return {.name = unnamed, .type = fileTypePad, .checksummed = false, .body = Bytes(size - fileHeaderSize, 0xFF)};
}

// The pad file that holds the extended header. EDK2 names it with zeros.
File extendedHeaderFile(const Guid& volumeName) {
    // The body holds the volume name at 0 and its own size, 20, at offset 16.
    Bytes body(extendedHeaderSize, 0);
    std::copy(volumeName.bytes.begin(), volumeName.bytes.end(), body.begin());
    vq::put32(body, 16, static_cast<u32>(extendedHeaderSize));
    return {.name = Guid{}, .type = fileTypePad, .checksummed = false, .body = std::move(body)};
}

void place(BuiltVolume& built, std::size_t offset, const Bytes& file) {
    std::copy(file.begin(), file.end(), built.bytes.begin() + static_cast<std::ptrdiff_t>(offset));
}

// Rounds up to a multiple of 8: 0x4D becomes 0x50, and 0x50 stays.
std::size_t align8(std::size_t offset) { return (offset + 7) & ~std::size_t{7}; }

std::vector<BlockRun> blockMapOf(const Volume& volume) {
    if (volume.blockMap.empty()) {
        // The default map is one run, for example 0x10000 / 0x1000 = 16 blocks; a zero block size
        // is refused before the division.
        if (volume.blockSize == 0 || volume.length % volume.blockSize != 0)
            throw std::invalid_argument("volume length " + std::to_string(volume.length) + " is not a whole number of " +
                                        std::to_string(volume.blockSize) + "-byte blocks");
        return {{volume.length / volume.blockSize, volume.blockSize}};
    }
    u64 covered = 0;
    for (const BlockRun& run : volume.blockMap) {
        if (run.count == 0 || run.length == 0) throw std::invalid_argument("a block map run of no blocks");
        // Multiplies in 64 bits so that a large count times length cannot wrap.
        covered += u64{run.count} * run.length;
    }
    if (covered != volume.length)
        throw std::invalid_argument("the block map covers " + std::to_string(covered) + " bytes of a volume of " +
                                    std::to_string(volume.length));
    return volume.blockMap;
}

void writeHeader(Bytes& bytes, const Volume& volume, const std::vector<BlockRun>& runs, std::size_t headerLength) {
    const std::span<u8> header(bytes.data(), headerLength);
    std::fill(header.begin(), header.end(), 0);  // zero vector, and the block map's terminator
    std::copy(volume.fileSystem.bytes.begin(), volume.fileSystem.bytes.end(), header.begin() + 16);
    vq::put64(header, 32, volume.length);
    header[40] = '_';
    header[41] = 'F';
    header[42] = 'V';
    header[43] = 'H';
    vq::put32(header, 44, ovmfVolumeAttributes);
    // The header length also bounds the checksum loop.
    vq::put16(header, 48, static_cast<u16>(headerLength));
    // This offset assumes the extended-header pad file starts at headerLength, so its body begins
    // fileHeaderSize later.
    if (volume.extendedHeaderName) vq::put16(header, 52, static_cast<u16>(headerLength + fileHeaderSize));
    header[55] = volumeRevision;
    for (std::size_t i = 0; i < runs.size(); ++i) {
        vq::put32(header, blockMapAt + 8 * i, runs[i].count);
        vq::put32(header, blockMapAt + 8 * i + 4, runs[i].length);
    }
    // Sums every 16-bit word of the header, with the checksum field still zero from the fill, and
    // stores the negation, so the words sum to 0. This must come after every other header write.
    u16 sum = 0;
    for (std::size_t offset = 0; offset < headerLength; offset += 2) sum = static_cast<u16>(sum + vq::le16(header, offset));
    vq::put16(header, 50, static_cast<u16>(0 - sum));
}

}  // namespace

BuiltVolume buildVolume(const Volume& volume) {
    const std::vector<BlockRun> runs = blockMapOf(volume);
    const std::size_t headerLength = blockMapAt + 8 * (runs.size() + 1);
    if (volume.length < headerLength)
        throw std::invalid_argument("volume length " + std::to_string(volume.length) + " does not hold its header");
    // Everything not written below stays erased (0xFF).
    BuiltVolume built{Bytes(volume.length, 0xFF), {}, headerLength};
    writeHeader(built.bytes, volume, runs, headerLength);
    std::vector<File> files;
    if (volume.extendedHeaderName) files.push_back(extendedHeaderFile(*volume.extendedHeaderName));
    files.insert(files.end(), volume.files.begin(), volume.files.end());
    // Safe to subtract: the length was checked against headerLength above.
    if (volume.body.size() > volume.length - headerLength) throw std::invalid_argument("the volume's body does not fit in it");
    std::copy(volume.body.begin(), volume.body.end(), built.bytes.begin() + static_cast<std::ptrdiff_t>(headerLength));
    std::size_t offset = headerLength + volume.body.size();
    for (const File& file : files) {
        const Bytes bytes = fileBytes(file);
        // After align8 the offset can pass the length; testing it first keeps the subtraction from
        // underflowing.
        if (offset > volume.length || bytes.size() > volume.length - offset)
            throw std::invalid_argument("file " + file.name.text() + " does not fit in its volume");
        place(built, offset, bytes);
        built.fileOffsets.push_back(offset);
        offset = align8(offset + bytes.size());
    }
    // Drops the extended-header file's offset so that fileOffsets lines up with Volume::files.
    if (volume.extendedHeaderName) built.fileOffsets.erase(built.fileOffsets.begin());
    if (volume.topFile) {
        const Bytes top = fileBytes(*volume.topFile);
        // The gap is 0 when the files already reach the end.
        const std::size_t gap = volume.length - std::min<std::size_t>(offset, volume.length);
        // What is left before the top file must be empty or large enough for a pad file's header.
        if (top.size() % 8 != 0 || top.size() > gap || (gap - top.size() != 0 && gap - top.size() < fileHeaderSize))
            throw std::invalid_argument("top file " + volume.topFile->name.text() + " does not fit at the volume's end");
        // The pad file starts at offset and fills exactly gap minus the top file's size.
        if (gap != top.size()) place(built, offset, fileBytes(padFile(gap - top.size())));
        place(built, volume.length - top.size(), top);
    }
    return built;
}

}  // namespace vkit
