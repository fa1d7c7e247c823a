/*
 * Turns a board's flash into the next release's image. updateImage copies the flash, finds the
 * descriptor record and reads the BIOS size and current revision from it. It then edits in a fixed
 * order: descriptor, release placeholders, blocks of the largest file, record fields and variable
 * store. The record's region checksums and its file's checksum are sealed only after all edits,
 * since both cover changed bytes. Cutting or padding comes last, so every offset used before is a
 * flash offset.
 */
#include "kit/update_images.hpp"

#include <algorithm>
#include <chrono>
#include <stdexcept>
#include <string_view>

#include "core/bytes.hpp"
#include "kit/bdr_writer.hpp"
#include "kit/ffs_files.hpp"
#include "kit/flash_descriptor_writer.hpp"
#include "kit/release_placeholders.hpp"
#include "kit/variable_store_writer.hpp"

namespace vkit {

namespace {

// The descriptor record, at the offsets the kit writes it with.
constexpr std::size_t recordMarker = 8;
constexpr std::size_t recordVersionAt = 10;   // first byte high
constexpr std::size_t utilityVersionAt = 12;  // first byte high
constexpr std::size_t romSizeAt = 16;
constexpr std::size_t biosSizeAt = 20;
constexpr std::size_t biosIdAt = 32;
constexpr std::size_t yearAt = 44;
constexpr std::size_t monthAt = 46;
constexpr std::size_t dayAt = 47;
constexpr std::size_t policyAt = 103;
constexpr std::size_t revisionAt = 192;
constexpr std::size_t recordInFile = fileHeaderSize + sectionHeaderSize;

// The Intel flash descriptor.
constexpr std::size_t signatureAt = 16;
constexpr std::size_t regionSectionAt = 22;
constexpr std::size_t fptVersionInTable = 24;

// Used for the two version fields the record stores high byte first; the other record fields go
// through vq::put16.
void putBigEndian16(std::span<u8> bytes, std::size_t at, u16 value) {
    bytes[at] = static_cast<u8>(value >> 8);
    bytes[at + 1] = static_cast<u8>(value);
}

// Returns the first file whose byte range holds offset, or null when it lies outside every file.
const FileSpan* fileHolding(const std::vector<FileSpan>& files, std::size_t offset) {
    for (const FileSpan& f : files)
        if (offset >= f.start && offset < f.start + f.size) return &f;
    return nullptr;
}

// New contents at the start of `count` blocks lying wholly inside the data
// of the largest file: text naming the revision, so each release differs.
void changeBlocks(std::span<u8> bytes, const std::vector<FileSpan>& files, const UpdateChanges& changes, u16 revision) {
    if (changes.changedBlocks == 0) return;
    if (changes.blockSize == 0) throw std::invalid_argument("block size 0");
    const auto largest = std::max_element(files.begin(), files.end(),
                                          [](const FileSpan& a, const FileSpan& b) { return a.size < b.size; });
    if (largest == files.end()) throw std::invalid_argument("the BIOS part holds no firmware file to change");
    const std::size_t block = changes.blockSize;
    // first rounds up past the file header and last rounds down from the file's end, so only whole
    // blocks inside the data count. With blocks of 0x10000 and a file at 0x30000 of size 0x50000,
    // first is 4 and last is 8. Three changes then land in blocks 4, 5 and 6.
    const std::size_t first = (largest->start + fileHeaderSize + block - 1) / block;
    const std::size_t last = (largest->start + largest->size) / block;  // one past the last whole block
    if (last < first + changes.changedBlocks)
        throw std::invalid_argument("--changed-blocks: at most " + std::to_string(last - first) +
                                    " blocks can change here (the whole blocks of the largest firmware file), not " +
                                    std::to_string(changes.changedBlocks));
    const std::string text = "velquard kit update, revision " + std::to_string(revision);
    const std::size_t room = last - first;
    for (unsigned i = 0; i < changes.changedBlocks; ++i) {
        const std::size_t at = (first + i * room / changes.changedBlocks) * block;
        std::copy(text.begin(), text.end(), bytes.begin() + static_cast<std::ptrdiff_t>(at));
    }
    refreshDataChecksum(bytes, *largest);
}

// An invalid date, such as an all-zero one, only moves the year on by one. A valid one follows the
// calendar, so a year's last day becomes the next year's first.
Date dayAfter(Date date) {
    using namespace std::chrono;
    const year_month_day today{year{date.year}, month{date.month}, day{date.day}};
    if (!today.ok()) return {static_cast<u16>(date.year + 1), date.month, date.day};
    const year_month_day next{sys_days{today} + days{1}};
    return {static_cast<u16>(int{next.year()}), static_cast<u8>(unsigned{next.month()}),
            static_cast<u8>(unsigned{next.day()})};
}

// The default date is the day after the one already in the record, read before it is overwritten;
// unset optional fields keep the flash's values.
void changeRecord(std::span<u8> bytes, std::size_t record, const UpdateChanges& changes, u16 revision) {
    const std::span<u8> r = bytes.subspan(record);
    vq::put16(r, revisionAt, revision);
    const Date date = changes.date.value_or(dayAfter({vq::le16(r, yearAt), r[monthAt], r[dayAt]}));
    vq::put16(r, yearAt, date.year);
    r[monthAt] = date.month;
    r[dayAt] = date.day;
    if (changes.biosId) {
        if (changes.biosId->size() != 8) throw std::invalid_argument("a BIOS identifier has eight characters");
        std::copy(changes.biosId->begin(), changes.biosId->end(), r.begin() + biosIdAt);
    }
    if (changes.recordVersion) putBigEndian16(r, recordVersionAt, *changes.recordVersion);
    if (changes.utilityVersion) putBigEndian16(r, utilityVersionAt, *changes.utilityVersion);
    if (changes.statedRomSize) vq::put32(r, romSizeAt, *changes.statedRomSize);
    if (changes.statedBiosSize) vq::put32(r, biosSizeAt, *changes.statedBiosSize);
    if (changes.policy) r[policyAt] = *changes.policy;
}

void changeDescriptor(std::span<u8> bytes, const UpdateChanges& changes) {
    // Does nothing, and so needs no descriptor, unless one of its three changes is asked for.
    if (!changes.biosRegionBase && !changes.fptVersion && !changes.withoutDescriptor) return;
    if (!vq::fits(bytes, signatureAt, 8) || vq::le32(bytes, signatureAt) != descriptorSignature)
        throw std::invalid_argument("the flash has no Intel flash descriptor to change");
    // The region section byte gives the region table's offset in 16-byte units; entries are 4
    // bytes, so +4 is region 1 and +8 is region 2.
    const std::size_t regions = std::size_t{bytes[regionSectionAt]} * 16;
    if (changes.biosRegionBase) {
        const u16 word = vq::le16(bytes, regions + 4);
        vq::put16(bytes, regions + 4, static_cast<u16>((word & ~0x7FFF) | (*changes.biosRegionBase & 0x7FFF)));
    }
    if (changes.fptVersion) {
        // Searches in 16-byte steps from region 2's base for the "$FPT" tag while 32 bytes fit,
        // and throws if the flash ends first.
        const std::size_t base = std::size_t{vq::le16(bytes, regions + 8) & 0x7FFFu} * 0x1000;
        std::size_t at = base;
        while (vq::fits(bytes, at, 32) && !vq::hasTag(bytes, at, "$FPT")) at += 16;
        if (!vq::fits(bytes, at, 32)) throw std::invalid_argument("the flash has no partition table to change");
        vq::put16(bytes, at + fptVersionInTable, *changes.fptVersion);
    }
    // Erasing the signature last lets the changes above still find the region table.
    if (changes.withoutDescriptor) vq::put32(bytes, signatureAt, 0xFFFFFFFF);
}

}  // namespace

// Scans byte by byte from recordInFile, so the file start at - recordInFile is never negative.
// Returns the first "$BDR" tag that has the marker word and whose enclosing file is named
// bdrFileName.
std::optional<std::size_t> findRecord(std::span<const u8> flash) {
    for (std::size_t at = recordInFile; vq::fits(flash, at, bdrRecordFixedSize); ++at) {
        if (!vq::hasTag(flash, at, "$BDR") || vq::le16(flash, at + recordMarker) != 0x5AA5) continue;
        if (std::equal(bdrFileName.bytes.begin(), bdrFileName.bytes.end(), flash.begin() + static_cast<std::ptrdiff_t>(at - recordInFile)))
            return at;
    }
    return std::nullopt;
}

Bytes updateImage(std::span<const u8> flash, const UpdateChanges& changes) {
    Bytes bytes(flash.begin(), flash.end());
    const std::optional<std::size_t> record = findRecord(bytes);
    if (!record) throw std::invalid_argument("the flash holds no descriptor record");
    const u32 biosSize = vq::le32(bytes, *record + biosSizeAt);
    if (biosSize == 0 || biosSize > bytes.size()) throw std::invalid_argument("the record's BIOS size does not fit the flash");
    const std::size_t biosStart = bytes.size() - biosSize;
    // The revision is read before any edit, so the default is one past the flash's own.
    const u16 revision = changes.biosRevision.value_or(static_cast<u16>(vq::le16(bytes, *record + revisionAt) + 1));

    // The descriptor changes come first, so an erased signature makes putReleasePlaceholders skip
    // the MAC, which then keeps the flash's value.
    changeDescriptor(bytes, changes);
    putReleasePlaceholders(bytes, *record, biosStart);
    const std::vector<FileSpan> files = filesFrom(bytes, biosStart);
    changeBlocks(bytes, files, changes, revision);
    changeRecord(bytes, *record, changes, revision);
    if (changes.newVariables) replaceVariables(bytes, boardVariables(1));
    if (const FileSpan* holder = fileHolding(files, *record)) {
        // The region checksums are data of the record's file: seal, then
        // take the file's own checksum, as a firmware build does.
        sealRegionChecksums(bytes, *record);
        refreshDataChecksum(bytes, *holder);
    }

    if (changes.biosOnly) bytes.erase(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(biosStart));
    // A smaller fileSize keeps the last bytes and a larger one pads 0xFF in front: an 8 MiB BIOS
    // part resized to 9 MiB gets 1 MiB of 0xFF before it.
    if (changes.fileSize) {
        const std::size_t wanted = *changes.fileSize;
        if (wanted < bytes.size())
            bytes.erase(bytes.begin(), bytes.end() - static_cast<std::ptrdiff_t>(wanted));
        else
            bytes.insert(bytes.begin(), wanted - bytes.size(), 0xFF);
    }
    return bytes;
}

}  // namespace vkit
