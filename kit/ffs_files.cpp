/*
 * Finds the FFS files of a built image again so their data can be changed and their data checksums
 * redone. filesFrom scans from the BIOS start in 4 KiB steps for the volume signature, then walks
 * each volume's files from the end of its header, each file starting on an 8-byte boundary;
 * refreshDataChecksum recomputes one such file's data checksum byte.
 */
#include "kit/ffs_files.hpp"

#include <algorithm>

#include "core/bytes.hpp"

namespace vkit {

namespace {

constexpr std::size_t volumeLengthAt = 32;
constexpr std::size_t volumeSignatureAt = 40;
constexpr std::size_t volumeHeaderLengthAt = 48;
constexpr std::size_t volumeHeaderFits = 56;
constexpr std::size_t volumeStep = 0x1000;
constexpr std::size_t fileSizeAt = 20;
constexpr std::size_t fileAttributesAt = 19;
constexpr std::size_t fileDataChecksumAt = 17;
constexpr u8 checksumAttribute = 0x40;

}  // namespace

std::vector<FileSpan> filesFrom(std::span<const u8> image, std::size_t biosStart) {
    std::vector<FileSpan> files;
    // The scan ends once fewer than 56 bytes remain for a volume header.
    for (std::size_t at = biosStart; vq::fits(image, at, volumeHeaderFits);) {
        if (!vq::hasTag(image, at + volumeSignatureAt, "_FVH")) {
            at += volumeStep;
            continue;
        }
        const u64 length = vq::le64(image, at + volumeLengthAt);
        // A volume length running past the image is clipped, so no file is read beyond the image's
        // end.
        const std::size_t end = static_cast<std::size_t>(std::min<u64>(at + length, image.size()));
        for (std::size_t file = at + vq::le16(image, at + volumeHeaderLengthAt); file + fileHeaderSize <= end;) {
            const std::size_t size = vq::le24(image, file + fileSizeAt);
            // A size of 0xFFFFFF is an erased size field, the end of the volume's files.
            if (size < fileHeaderSize || size == 0xFFFFFF || file + size > end) break;
            files.push_back({file, size});
            // Rounds up to 8 bytes: a file at 0x48 of size 0x1D ends at 0x65, and the next starts
            // at 0x68.
            file = (file + size + 7) & ~std::size_t{7};
        }
        // A length under 4 KiB, zero included, still moves on by one step, so the scan always
        // advances.
        at += length >= volumeStep ? static_cast<std::size_t>(length) : volumeStep;
    }
    return files;
}

void refreshDataChecksum(std::span<u8> image, const FileSpan& file) {
    if ((image[file.start + fileAttributesAt] & checksumAttribute) == 0) return;
    u8 sum = 0;
    // Only the body after the 24-byte header is summed; its negation is stored, so body plus byte
    // sums to 0.
    for (std::size_t i = file.start + fileHeaderSize; i < file.start + file.size; ++i) sum = static_cast<u8>(sum + image[i]);
    image[file.start + fileDataChecksumAt] = static_cast<u8>(0 - sum);
}

}  // namespace vkit
