/*
 * Puts a release's placeholder data into a board's flash image. Board data is copied into the
 * record, and each area the record's carry-over table names is overwritten with the DMI text or
 * with zeros. The OEM data of the first identity record is zeroed, and the GbE MAC and its
 * checksum word are rewritten. Each file that fill changes gets its data checksum refreshed.
 */
#include "kit/release_placeholders.hpp"

#include <algorithm>
#include <optional>
#include <vector>

#include "core/bytes.hpp"
#include "kit/board_identity.hpp"
#include "kit/ffs_files.hpp"
#include "kit/ffs_writer.hpp"
#include "kit/flash_descriptor_writer.hpp"

namespace vkit {

namespace {

// The record, the identity record and the files, at the offsets the kit writes them with.
constexpr std::size_t boardDataAt = 160;
constexpr std::size_t carryTableAt = 100;
constexpr std::size_t carryCountAt = 102;
constexpr std::size_t carryEntrySize = 32;
constexpr std::size_t areaLengthInEntry = 4;
constexpr std::size_t areaFileInEntry = 10;
constexpr std::size_t areaInFile = fileHeaderSize + sectionHeaderSize;
constexpr std::size_t fidInFile = 44;
constexpr std::size_t oemDataLengthInFid = 67;
constexpr std::size_t oemDataInFid = 71;
constexpr std::size_t gbeEntryInRegions = 12;
constexpr std::size_t gbeChecksumWord = 0x3F;
constexpr u16 gbeChecksumTotal = 0xBABA;

// Repeats the pattern over the area, so pattern "ab" over 5 bytes gives "ababa"; an empty pattern
// writes zeros. An area running past the file's size is left untouched, checksum included.
void fill(std::span<u8> image, const FileSpan& file, std::size_t from, std::size_t length, const Bytes& pattern) {
    if (from + length > file.size) return;
    for (std::size_t i = 0; i < length; ++i) image[file.start + from + i] = pattern.empty() ? 0 : pattern[i % pattern.size()];
    refreshDataChecksum(image, file);
}

// Returns without writing when the descriptor signature is not at 16, or the GbE entry (found
// through the region section byte at 22) has an all-ones base, or its 128 bytes don't fit. Words 0
// to 0x3E are summed and word 0x3F set so that all 64 words total gbeChecksumTotal: a sum of
// 0x1234 gives 0xBABA - 0x1234 = 0xA886.
void putMac(std::span<u8> image, const std::array<u8, 6>& mac) {
    if (!vq::fits(image, 16, 8) || vq::le32(image, 16) != descriptorSignature) return;
    const std::size_t entry = std::size_t{image[22]} * 16 + gbeEntryInRegions;
    if (!vq::fits(image, entry, 4)) return;
    const std::size_t base = std::size_t{vq::le16(image, entry) & 0x1FFFu} * 0x1000;
    if ((vq::le16(image, entry) & 0x1FFF) == 0x1FFF || !vq::fits(image, base, 2 * (gbeChecksumWord + 1))) return;
    std::copy(mac.begin(), mac.end(), image.begin() + static_cast<std::ptrdiff_t>(base));
    u16 sum = 0;
    for (std::size_t word = 0; word < gbeChecksumWord; ++word) sum = static_cast<u16>(sum + vq::le16(image, base + 2 * word));
    vq::put16(image, base + 2 * gbeChecksumWord, static_cast<u16>(gbeChecksumTotal - sum));
}

}  // namespace

void putReleasePlaceholders(std::span<u8> image, std::size_t record, std::size_t biosStart) {
    const BoardIdentity release = releaseIdentity();
    std::copy(release.boardData.begin(), release.boardData.end(), image.begin() + static_cast<std::ptrdiff_t>(record + boardDataAt));

    const std::vector<FileSpan> files = filesFrom(image, biosStart);
    // A file's name is its first 16 bytes; the first file whose name equals the entry's GUID is
    // used.
    const auto named = [&](std::span<const u8> guid) -> std::optional<FileSpan> {
        for (const FileSpan& file : files)
            if (std::equal(guid.begin(), guid.end(), image.begin() + static_cast<std::ptrdiff_t>(file.start))) return file;
        return std::nullopt;
    };
    const std::size_t table = record + vq::le16(image, record + carryTableAt);
    for (std::size_t i = 0; i < image[record + carryCountAt]; ++i) {
        const std::size_t entry = table + i * carryEntrySize;
        if (!vq::fits(image, entry, carryEntrySize)) break;
        const auto file = named(std::span<const u8>(image).subspan(entry + areaFileInEntry, 16));
        if (!file) continue;
        const bool dmi = vq::hasTag(image, entry, "imd$");
        fill(image, *file, areaInFile, vq::le32(image, entry + areaLengthInEntry), dmi ? release.dmi : Bytes{});
    }
    for (const FileSpan& file : files) {
        if (file.size < fidInFile + oemDataInFid || !vq::hasTag(image, file.start + fidInFile, "$FID")) continue;
        fill(image, file, fidInFile + oemDataInFid, vq::le32(image, file.start + fidInFile + oemDataLengthInFid), Bytes{});
        break;
    }
    putMac(image, release.mac);
}

}  // namespace vkit
