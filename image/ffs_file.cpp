/*
 * Checks and repairs FFS file checksums while reading only inside the given span. The header sum
 * and the data sum each wrap at 8 bits.
 */
#include "image/ffs_file.hpp"

#include <algorithm>

#include "core/bytes.hpp"
#include "image/byte_sums.hpp"

namespace vq {

namespace {

// True when the stated size stays inside the buffer; the header is known to fit.
bool dataFits(std::span<const u8> file) {
    // A stated size below the header counts as the header alone, which callers have already
    // bounded.
    return fits(file, 0, std::max<std::size_t>(fileSize(file), FfsFile::headerSize));
}

std::span<const u8> dataOf(std::span<const u8> file) {
    const u32 size = fileSize(file);
    if (size <= FfsFile::headerSize) return {};
    return file.subspan(FfsFile::headerSize, size - FfsFile::headerSize);
}

}  // namespace

u32 fileSize(std::span<const u8> file) { return le24(file, FfsFile::sizeOffset); }

bool fileHeaderValid(std::span<const u8> file) {
    if (!fits(file, 0, FfsFile::headerSize)) return false;
    // The state and data-checksum bytes are taken back out, so the sum covers the other 22 header
    // bytes, the header checksum byte among them.
    const u8 sum = static_cast<u8>(byteSum(file.first(FfsFile::headerSize)) - file[FfsFile::stateOffset] -
                                   file[FfsFile::fileChecksumOffset]);
    return sum == 0;
}

bool fileDataValid(std::span<const u8> file) {
    if (!fits(file, 0, FfsFile::headerSize) || !dataFits(file)) return false;
    return static_cast<u8>(byteSum(dataOf(file)) + file[FfsFile::fileChecksumOffset]) == 0;
}

bool fileValid(std::span<const u8> file) { return fileHeaderValid(file) && fileDataValid(file); }

void fixFileChecksum(std::span<u8> file) {
    if (!fits(file, 0, FfsFile::headerSize) || !dataFits(file)) return;
    if ((file[FfsFile::attributesOffset] & FfsFile::checksumAttribute) != 0)
        file[FfsFile::fileChecksumOffset] = static_cast<u8>(0 - byteSum(dataOf(file)));
    else
        file[FfsFile::fileChecksumOffset] = FfsFile::fixedChecksum;
}

}  // namespace vq
