// FFS files: the header checks, the data check and the repair of the data
// checksum after a file's body was changed.
//
// Every operation takes the bytes from the file's first byte to the end of
// the buffer that holds it. A file whose header or stated size runs past that
// end is invalid, and is never read or written beyond it.
#pragma once

#include <span>

#include "core/machine.hpp"

namespace vq {

// The 24-byte FFS file header, as far as the program reads it.
struct FfsFile {
    static constexpr std::size_t nameOffset = 0;            // 16-byte GUID, compared as raw bytes
    static constexpr std::size_t nameSize = 16;
    static constexpr std::size_t headerChecksumOffset = 16;
    static constexpr std::size_t fileChecksumOffset = 17;   // outside the header sum
    static constexpr std::size_t attributesOffset = 19;
    static constexpr std::size_t sizeOffset = 20;           // 24 bits, header included
    static constexpr std::size_t stateOffset = 23;          // outside the header sum
    static constexpr std::size_t headerSize = 24;

    static constexpr u8 checksumAttribute = 0x40;  // the file's checksums are tested
    static constexpr u8 fixedChecksum = 0xAA;      // data checksum of a file without the attribute
    static constexpr u32 erasedSize = 0xFFFFFF;    // a size field in erased flash
};

// The 24-bit size field; the span must hold the whole header.
u32 fileSize(std::span<const u8> file);

bool fileHeaderValid(std::span<const u8> file);
bool fileDataValid(std::span<const u8> file);
// The data test runs only once the header test passed.
bool fileValid(std::span<const u8> file);

// Makes the data checksum right again (or 0xAA without the checksum
// attribute). A file that runs past its buffer is left as it is.
void fixFileChecksum(std::span<u8> file);

}  // namespace vq
