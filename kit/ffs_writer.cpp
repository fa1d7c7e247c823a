/*
 * Serializes FFS files and sections with their size fields and checksums, and makes the filler
 * data used as file contents. A File's body is usually built first with rawSection or
 * subtypeGuidSection, then fileBytes puts the 24-byte header in front of it. Sections and files
 * both store their size in 24 little-endian bits, so anything above 0xFFFFFF throws.
 */
#include "kit/ffs_writer.hpp"

#include <numeric>
#include <stdexcept>


namespace vkit {

namespace {

constexpr u8 checksumAttribute = 0x40;
constexpr u8 fixedDataChecksum = 0xAA;
// Header construction, header valid, data valid: stored inverted, because
// the volumes are written with erase polarity 1.
constexpr u8 stateDataValid = static_cast<u8>(~0x07);
constexpr std::size_t maxFileSize = 0xFFFFFF;

// The sum wraps modulo 256.
u8 sum8(std::span<const u8> bytes) {
    return std::accumulate(bytes.begin(), bytes.end(), u8{0}, [](u8 a, u8 b) { return static_cast<u8>(a + b); });
}

Bytes section(u8 type, std::span<const u8> header, std::span<const u8> data) {
    const std::size_t size = sectionHeaderSize + header.size() + data.size();
    if (size > maxFileSize) throw std::invalid_argument("section too large for a 24-bit size");
    Bytes bytes(size);
    // Low byte first: a size of 0x12345 is stored as 45 23 01.
    bytes[0] = static_cast<u8>(size);
    bytes[1] = static_cast<u8>(size >> 8);
    bytes[2] = static_cast<u8>(size >> 16);
    bytes[3] = type;
    // Any header bytes, such as the subtype GUID, lie between the 4-byte section header and the
    // data.
    auto next = std::copy(header.begin(), header.end(), bytes.begin() + sectionHeaderSize);
    std::copy(data.begin(), data.end(), next);
    return bytes;
}

}  // namespace

Bytes fileBytes(const File& file) {
    const std::size_t size = fileHeaderSize + file.body.size();
    if (size > maxFileSize) throw std::invalid_argument("file " + file.name.text() + " too large for a 24-bit size");
    Bytes bytes(size, 0);
    std::copy(file.name.bytes.begin(), file.name.bytes.end(), bytes.begin());
    bytes[18] = file.type;
    bytes[19] = file.checksummed ? checksumAttribute : 0;
    bytes[20] = static_cast<u8>(size);
    bytes[21] = static_cast<u8>(size >> 8);
    bytes[22] = static_cast<u8>(size >> 16);
    // The header checksum is taken with both checksum bytes and the state zero.
    bytes[16] = static_cast<u8>(0 - sum8(std::span(bytes).first(fileHeaderSize)));
    // Set after the header checksum, so this byte never enters it.
    bytes[17] = file.checksummed ? static_cast<u8>(0 - sum8(file.body)) : fixedDataChecksum;
    // Also set after the header checksum, which is taken with the state zero.
    bytes[23] = stateDataValid;
    std::copy(file.body.begin(), file.body.end(), bytes.begin() + fileHeaderSize);
    return bytes;
}

Bytes rawSection(std::span<const u8> data) { return section(sectionTypeRaw, {}, data); }

Bytes subtypeGuidSection(const Guid& subtype, std::span<const u8> data) {
    return section(sectionTypeFreeformSubtypeGuid, subtype.bytes, data);
}

File sectionFile(const Guid& name, std::span<const u8> data) {
    return {.name = name, .type = fileTypeFreeform, .checksummed = false, .body = rawSection(data)};
}

File rawFile(const Guid& name, std::span<const u8> data) {
    return {.name = name, .type = fileTypeRaw, .checksummed = false, .body = Bytes(data.begin(), data.end())};
}

Bytes filler(std::size_t size, u32 seed) {
    Bytes bytes(size);
    // Forcing an odd start keeps the state nonzero, since xorshift32 maps zero to zero and would
    // give only zero bytes.
    u32 state = (seed * 2654435761u) | 1;
    for (u8& byte : bytes) {
        // xorshift32 from an odd start: cheap, and never a run of erased flash
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        // Each byte is the state's top eight bits after one step.
        byte = static_cast<u8>(state >> 24);
    }
    return bytes;
}

}  // namespace vkit
