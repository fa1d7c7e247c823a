// Firmware volumes as EDK2 builds them: the header with its checksum, a
// block map, erase polarity 1, files at 8-byte steps, the rest erased.
#pragma once

#include <optional>
#include <vector>

#include "kit/ffs_writer.hpp"

namespace vkit {

inline constexpr u32 ovmfVolumeAttributes = 0x0004FEFF;  // erase polarity 1, read/write enabled, 16-byte alignment
inline constexpr std::size_t volumeHeaderSize = 72;      // header with a one-entry block map and its terminator
inline constexpr std::size_t extendedHeaderSize = 20;    // the volume's name GUID and the extended header's size

// `count` blocks of `length` bytes each: one entry of the block map.
struct BlockRun {
    u32 count = 0;
    u32 length = 0;
};

struct Volume {
    u32 length = 0x10000;  // a multiple of blockSize
    u32 blockSize = 0x1000;
    Guid fileSystem = ffs2FileSystem;
    std::vector<File> files{};
    // A file that ends exactly at the volume's end (the volume top file of
    // the top volume); a pad file fills the space before it.
    std::optional<File> topFile{};
    // The block map. Empty: one run of length / blockSize blocks, and a
    // header of volumeHeaderSize bytes; every further run lengthens the
    // header by 8 bytes. The runs must add up to the length.
    std::vector<BlockRun> blockMap{};
    // With a name, an extended header follows the header inside a pad file,
    // where EDK2 puts it, and the header's ExtHeaderOffset points at it; the
    // volume's files come after that pad file.
    std::optional<Guid> extendedHeaderName{};
    // Bytes that follow the header in place of files (a variable store).
    Bytes body{};
};

struct BuiltVolume {
    Bytes bytes;
    std::vector<std::size_t> fileOffsets;  // from the volume start, in the order of Volume::files
    std::size_t headerLength = volumeHeaderSize;  // the bytes under the header checksum
};

// Throws std::invalid_argument when the files do not fit, the length is not
// a whole number of blocks (or of the block map's runs), or the top file's
// size is not a multiple of 8.
BuiltVolume buildVolume(const Volume& volume);

}  // namespace vkit
