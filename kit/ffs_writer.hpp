// FFS files and the sections inside them, with right checksums.
#pragma once

#include <span>
#include <vector>

#include "kit/guid.hpp"

namespace vkit {

using Bytes = std::vector<u8>;

inline constexpr u8 fileTypeRaw = 0x01;
inline constexpr u8 fileTypeFreeform = 0x02;
inline constexpr u8 sectionTypeFreeformSubtypeGuid = 0x18;
inline constexpr u8 sectionTypeRaw = 0x19;

inline constexpr std::size_t fileHeaderSize = 24;
inline constexpr std::size_t sectionHeaderSize = 4;

struct File {
    Guid name{};
    u8 type = fileTypeFreeform;
    // With the checksum attribute the data checksum is computed; without it
    // the data checksum byte is the fixed 0xAA, as real firmware writes it.
    bool checksummed = false;
    Bytes body{};  // everything after the 24-byte header
};

// The file as it lies in a volume: header (checksum right, state "data
// valid" under erase polarity 1) and body. Throws when the body is too big
// for the 24-bit size.
Bytes fileBytes(const File& file);

// A raw section: its 4-byte header, then the data.
Bytes rawSection(std::span<const u8> data);
// A freeform section named by a subtype GUID: 20 bytes of header, then the data.
Bytes subtypeGuidSection(const Guid& subtype, std::span<const u8> data);

// A freeform file holding one raw section: the data lies 28 bytes into the file.
File sectionFile(const Guid& name, std::span<const u8> data);
// A raw file: the data lies right behind the header.
File rawFile(const Guid& name, std::span<const u8> data);

// Bytes that look like code or data: deterministic for a seed, never erased flash.
Bytes filler(std::size_t size, u32 seed);

}  // namespace vkit
