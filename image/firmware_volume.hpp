// Firmware volumes: the header check, the walk over a volume's FFS files,
// the lookup of a file by name, and the scan of a whole image for volumes.
//
// A volume is given as the bytes from its first byte to the end of the
// buffer that holds it. The stated volume length bounds the walk, but no
// read leaves the buffer: a header, or a file the walk has to read, that
// runs past the end makes the volume invalid (and ends a lookup).
#pragma once

#include <optional>
#include <span>

#include "core/machine.hpp"

namespace vq {

// The firmware volume header, as far as the program reads it.
struct FirmwareVolume {
    static constexpr std::size_t lengthOffset = 32;          // u64, the whole volume
    static constexpr std::size_t signatureOffset = 40;       // "_FVH"
    static constexpr std::size_t headerLengthOffset = 48;    // u16: bytes under the checksum; first file
    static constexpr std::size_t checksumOffset = 50;        // u16, one of the summed words
    static constexpr std::size_t fieldsEnd = 52;             // a header must reach this far to be read
    // The header before its block map (up to the revision byte): a header
    // length below it states a header that cannot exist, however it sums.
    static constexpr std::size_t fixedPartLength = 56;
    static constexpr std::size_t fileAlignment = 8;
};

// "_FVH" at offset 40.
bool hasVolumeSignature(std::span<const u8> volume);
// The stated length; the span must reach FirmwareVolume::fieldsEnd.
u64 volumeLength(std::span<const u8> volume);

// The header length covers at least the fixed part, and the words it covers sum to 0.
bool volumeHeaderValid(std::span<const u8> volume);
// Every file that carries the checksum attribute, up to the end of the
// list, passes fileValid; the walk stops at the first that does not.
bool volumeFilesValid(std::span<const u8> volume);
bool volumeValid(std::span<const u8> volume);

// A volume of an image file: valid, and its stated length ends inside the
// buffer. A file holds its volumes whole, so one that states more than is
// left is damaged or cut short, even when its file list ends before the cut.
// (The flash window alone searches a volume over less than its stated length.)
bool imageVolumeValid(std::span<const u8> volume);

// Every volume the scan meets passes imageVolumeValid. The scan tries every 16th
// byte until it meets a volume, then goes on from that volume's end; a
// volume of length 0 is stepped over like a position without one.
bool imageVolumesValid(std::span<const u8> image);

// The offset from the volume start of the first file named `guid`, whatever
// its checksums; none when the walk ends without one.
std::optional<std::size_t> findFileByGuid(std::span<const u8> volume, std::span<const u8, 16> guid);

}  // namespace vq
