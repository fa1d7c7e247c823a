#include "image/walk_memo.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <new>

#include "core/bytes.hpp"
#include "image/byte_sums.hpp"
#include "image/ffs_file.hpp"
#include "image/firmware_volume.hpp"

namespace vq {

namespace {

static_assert(std::endian::native == std::endian::little, "firmware words are read as host integers");

constexpr std::size_t step = FirmwareVolume::fileAlignment;  // files start at multiples of 8 from the first
constexpr std::size_t directSum = 64;                         // shorter ranges are summed directly

// An entry is 0 while unknown; with the top bit set, it names the position
// where the walk that passed it began, whose own entry holds the stop;
// otherwise it is the stop plus 1, or leavesImage.
constexpr u32 fromWalk = 0x80000000;
constexpr u32 leavesImage = 0x7FFFFFFF;  // a walk that runs past the image without stopping

// Positions are kept in 31 bits; the files of a larger image are walked plainly.
bool memoFits(std::span<const u8> image) { return image.size() < leavesImage - 1; }

u32 stopEntry(u32 stop) { return stop == leavesImage ? leavesImage : stop + 1; }

// The 8-bit sum of eight bytes: in 16-bit lanes, then the lanes added by one
// multiplication (no lane exceeds 510, so no carry disturbs the top lane).
u8 sumOfEight(const u8* bytes) {
    u64 word;
    std::memcpy(&word, bytes, sizeof word);
    constexpr u64 evenBytes = 0x00FF00FF00FF00FFull;
    const u64 lanes = (word & evenBytes) + ((word >> 8) & evenBytes);
    return static_cast<u8>((lanes * 0x0001000100010001ull) >> 48);
}

const u8* blockSums(WalkMemo& memo) {
    if (!memo.blockSums) {
        const std::size_t blocks = memo.image.size() / step;
        memo.blockSums.reset(new (std::nothrow) u8[blocks + 1]);
        if (!memo.blockSums) return nullptr;
        u8 sum = 0;
        memo.blockSums[0] = 0;
        for (std::size_t k = 0; k < blocks; ++k) {
            sum = static_cast<u8>(sum + sumOfEight(memo.image.data() + k * step));
            memo.blockSums[k + 1] = sum;
        }
    }
    return memo.blockSums.get();
}

// The 8-bit sum of image[from, to), which lies inside the image. Bytes met
// for the first time are summed directly; a range over bytes summed before
// is taken from the running sums, built then, so that no byte is summed
// twice over; once they are built, every range but a short one is.
u8 rangeSum(WalkMemo& memo, std::size_t from, std::size_t to) {
    const bool overlaps = from < memo.summedTo || memo.blockSums;
    const u8* sums = to - from >= directSum && overlaps ? blockSums(memo) : nullptr;
    if (sums == nullptr) {
        memo.summedTo = std::max(memo.summedTo, to);
        return byteSum(memo.image.subspan(from, to - from));
    }
    const std::size_t first = (from + step - 1) / step;
    const std::size_t last = to / step;
    const u8 head = byteSum(memo.image.subspan(from, first * step - from));
    const u8 tail = byteSum(memo.image.subspan(last * step, to - last * step));
    return static_cast<u8>(head + (sums[last] - sums[first]) + tail);
}

// The 16-bit sum of the four little-endian words in eight bytes: in two
// 32-bit lanes (each at most 2 * 65535), then the lanes added.
u16 wordsOfEight(const u8* bytes) {
    u64 word;
    std::memcpy(&word, bytes, sizeof word);
    constexpr u64 lowWords = 0x0000FFFF0000FFFFull;
    const u64 lanes = (word & lowWords) + ((word >> 16) & lowWords);
    return static_cast<u16>(lanes + (lanes >> 32));
}

const u16* wordSums(WalkMemo& memo, std::size_t parity) {
    std::unique_ptr<u16[]>& sums = memo.wordSums[parity];
    if (!sums) {
        const std::span<const u8> image = memo.image;
        const std::size_t blocks = image.size() >= parity ? (image.size() - parity) / step : 0;
        sums.reset(new (std::nothrow) u16[blocks + 1]);
        if (!sums) return nullptr;
        u16 sum = 0;
        sums[0] = 0;
        for (std::size_t k = 0; k < blocks; ++k) {
            sum = static_cast<u16>(sum + wordsOfEight(image.data() + k * step + parity));
            sums[k + 1] = sum;
        }
    }
    return sums.get();
}

// volumeHeaderValid for the volume at `volume`, whose fields lie in the
// image. Headers met for the first time are summed directly; a header over
// words summed before (volumes packed inside each other's headers) is taken
// from the running sums of the words of its parity, built then; once they
// are built, every header but a short one is.
bool headerValid(WalkMemo& memo, std::size_t volume) {
    const std::span<const u8> image = memo.image;
    const std::span<const u8> here = image.subspan(volume);
    const std::size_t covered =
        (std::size_t{le16(here, FirmwareVolume::headerLengthOffset)} + 1) & ~std::size_t{1};
    if (!fits(here, 0, covered)) return false;
    const std::size_t parity = volume % 2;
    const bool overlaps = volume < memo.headerSummedTo || memo.wordSums[parity];
    const u16* sums = covered >= directSum && overlaps ? wordSums(memo, parity) : nullptr;
    if (sums == nullptr) {
        memo.headerSummedTo = std::max(memo.headerSummedTo, volume + covered);
        return volumeHeaderValid(here);
    }
    // The words from `volume` to `end`: those before the first whole block of
    // their parity and after the last one singly, the blocks from the sums.
    const std::size_t end = volume + covered;
    const std::size_t first = (volume - parity + step - 1) / step;
    const std::size_t last = (end - parity) / step;
    u16 sum = static_cast<u16>(sums[last] - sums[first]);
    for (std::size_t at = volume; at < first * step + parity; at += 2) sum = static_cast<u16>(sum + le16(image, at));
    for (std::size_t at = last * step + parity; at < end; at += 2) sum = static_cast<u16>(sum + le16(image, at));
    return sum == 0;
}

// Whether a file with the checksum attribute passes fileValid; its header
// and its `size` bytes lie inside the image.
bool checkedFileValid(WalkMemo& memo, std::size_t at, u32 size) {
    const std::span<const u8> file = memo.image.subspan(at);
    if (!fileHeaderValid(file)) return false;
    const u8 data = size > FfsFile::headerSize ? rangeSum(memo, at + FfsFile::headerSize, at + size) : 0;
    return static_cast<u8>(data + file[FfsFile::fileChecksumOffset]) == 0;
}

// The walk tables.

constexpr std::size_t chunkEntries = 0x1000;
constexpr std::size_t chunkBytes = chunkEntries * step;  // the image bytes a chunk of entries covers

std::size_t entryCount(std::span<const u8> image) { return image.size() / step + 1; }

// The table of the residue of `position`, or none where memory is refused.
WalkMemo::Table* tableFor(WalkMemo& memo, std::size_t position) {
    WalkMemo::Table& table = memo.tables[position % step];
    if (!table.entries) {
        const std::size_t count = entryCount(memo.image);
        table.entries.reset(new (std::nothrow) u32[count]);
        table.chunks.reset(new (std::nothrow) WalkMemo::Chunk[(count + chunkEntries - 1) / chunkEntries]());
        if (!table.entries || !table.chunks) {
            table.entries.reset();
            table.chunks.reset();
            return nullptr;
        }
    }
    return &table;
}

// Zeroes the entries of chunk `chunk` that are not set, below its entry
// `upTo` (counted from the chunk's first).
void zeroUpTo(WalkMemo::Table& table, std::size_t chunk, std::size_t upTo) {
    WalkMemo::Chunk& here = table.chunks[chunk];
    if (here.set >= upTo) return;
    u32* const first = table.entries.get() + chunk * chunkEntries;
    std::fill(first + here.set, first + upTo, u32{0});
    here.set = static_cast<u32>(upTo);
}

// Counts the entries of chunk `chunk` below `upTo` as set: the owner wrote them.
void markSet(WalkMemo::Table& table, std::size_t chunk, std::size_t upTo) {
    WalkMemo::Chunk& here = table.chunks[chunk];
    here.set = std::max(here.set, static_cast<u32>(upTo));
}

// Whether the walk numbered `walk` owns the chunk of `position`: the first
// walk to come does. For any other, the chunk is set whole first.
bool ownChunk(const WalkMemo& memo, WalkMemo::Table& table, std::size_t position, u32 walk) {
    const std::size_t chunk = position / chunkBytes;
    WalkMemo::Chunk& here = table.chunks[chunk];
    if (here.walk == 0) here.walk = walk;
    if (here.walk == walk) return true;
    zeroUpTo(table, chunk, std::min(chunkEntries, entryCount(memo.image) - chunk * chunkEntries));
    return false;
}

// The entry of `position`, set (to 0 when no walk passed it).
u32& entryAt(const WalkMemo& memo, WalkMemo::Table& table, std::size_t position, u32 walk) {
    const std::size_t chunk = position / chunkBytes;
    if (ownChunk(memo, table, position, walk)) zeroUpTo(table, chunk, position / step - chunk * chunkEntries + 1);
    return table.entries[position / step];
}

// The stop of a known entry; a walk's entries are set.
u32 stopAt(const WalkMemo::Table& table, u32 known) {
    if ((known & fromWalk) != 0) known = table.entries[(known & ~fromWalk) / step];
    return known == leavesImage ? leavesImage : known - 1;
}

// The files that a walk steps over by `stride` without a check: no checksum
// attribute, and a size that rounds up to `stride` and is not the erased one.
struct SameStep {
    explicit SameStep(std::size_t stride)
        : least(static_cast<u32>(stride - (step - 1))),
          sizes(stride > FfsFile::erasedSize ? FfsFile::erasedSize - least : u32{step}) {}

    // The file's header lies inside the image. Its attributes and size are
    // read as one word, the attributes in the low byte.
    bool at(std::span<const u8> image, std::size_t file) const {
        u32 word;
        std::memcpy(&word, image.data() + file + FfsFile::attributesOffset, sizeof word);
        return (word & FfsFile::checksumAttribute) == 0 && (word >> 8) - least < sizes;
    }

    u32 least;  // the sizes least, least + 1, ..., least + sizes - 1
    u32 sizes;
};

// Whether the eight files from `file` on, 8 bytes apart, their headers
// inside the image, each take the step of 8 without a check (as SameStep(8)
// answers). Their attributes and sizes lie in the eight words from
// file + 16, the attributes in bits 24-31 and the sizes in bits 32-55; the
// eight are tested together, without a branch between them.
bool eightSmallFiles(std::span<const u8> image, std::size_t file) {
    std::array<u64, step> words;
    std::memcpy(words.data(), image.data() + file + 2 * step, sizeof words);
    constexpr u64 attribute = u64{FfsFile::checksumAttribute} << 24;
    u64 other = 0;
    for (const u64 word : words) other |= (word & attribute) | ((((word >> 32) & 0xFFFFFF) - 1) & ~u64{step - 1});
    return other == 0;
}

// Steps from `at` over the files that take the step `stride` without a
// check (many small files), each marked `passed`; answers the position of
// the first file that needs more, or that an earlier walk knows. The next
// position does not wait for the size just read, so the processor runs
// ahead of the loads; in a chunk that the walk numbered `walk` owns, no
// entry needs a look.
std::size_t stepRun(WalkMemo& memo, WalkMemo::Table& table, std::size_t at, std::size_t stride, u32 passed,
                    u32 walk) {
    const std::span<const u8> image = memo.image;
    if (image.size() < FfsFile::headerSize) return at;
    const std::size_t last = image.size() - FfsFile::headerSize;  // the last position whose header fits
    const SameStep same(stride);
    u32* const entries = table.entries.get();
    while (at <= last && same.at(image, at)) {
        const std::size_t chunk = at / chunkBytes;
        const std::size_t chunkFirst = chunk * chunkEntries;  // the chunk's first entry
        const std::size_t chunkLast = std::min(chunk * chunkBytes + chunkBytes - 1, last);
        if (ownChunk(memo, table, at, walk)) {
            // Files of 8 bytes, the densest there are, eight at a time: the
            // checks of a block need no branch between them, and its marks
            // are one stretch of entries.
            if (stride == step) {
                zeroUpTo(table, chunk, at / step - chunkFirst);
                while (at + 7 * step <= chunkLast && eightSmallFiles(image, at)) {
                    std::fill_n(entries + at / step, step, passed);
                    at += step * step;
                }
                markSet(table, chunk, at / step - chunkFirst);
                if (at > chunkLast || !same.at(image, at)) continue;
            }
            do {
                zeroUpTo(table, chunk, at / step - chunkFirst);
                entries[at / step] = passed;
                markSet(table, chunk, at / step - chunkFirst + 1);
                at += stride;
            } while (at <= chunkLast && same.at(image, at));
        } else {
            do {
                if (entries[at / step] != 0) return at;
                entries[at / step] = passed;
                at += stride;
            } while (at <= chunkLast && same.at(image, at));
        }
    }
    return at;
}

// Where the walk from `start` stops, as volumeFilesValid walks: at a header
// cut off by the image's end, an erased or zero size, or a file with the
// checksum attribute that fails; leavesImage when it runs past the end.
// Every position it passes learns where that is.
u32 walkStop(WalkMemo& memo, WalkMemo::Table& table, std::size_t start) {
    const std::span<const u8> image = memo.image;
    const std::size_t end = image.size();
    const u32 walk = ++memo.walks;
    if (const u32 known = entryAt(memo, table, start, walk); known != 0) return stopAt(table, known);
    const u32 passed = fromWalk | static_cast<u32>(start);
    u32 stop = leavesImage;
    for (std::size_t at = start; at < end;) {
        u32& here = entryAt(memo, table, at, walk);
        if (here != 0) {
            stop = stopAt(table, here);
            break;
        }
        const u32 size = end - at >= FfsFile::headerSize ? fileSize(image.subspan(at)) : 0;
        const bool checked = size != 0 && (image[at + FfsFile::attributesOffset] & FfsFile::checksumAttribute) != 0;
        if (size == 0 || size == FfsFile::erasedSize ||
            (checked && (size > end - at || !checkedFileValid(memo, at, size)))) {
            stop = static_cast<u32>(at);
            here = stopEntry(stop);
            break;
        }
        here = passed;
        const std::size_t stride = (std::size_t{size} + step - 1) & ~(step - 1);
        at = stepRun(memo, table, at + stride, stride, passed, walk);
    }
    entryAt(memo, table, start, walk) = stopEntry(stop);
    return stop;
}

// volumeFilesValid for the volume at `volume`, whose fields and stated
// length lie inside the image.
bool filesValid(WalkMemo& memo, std::size_t volume) {
    const std::span<const u8> here = memo.image.subspan(volume);
    if (!memoFits(memo.image)) return volumeFilesValid(here);
    const u64 length = volumeLength(here);
    const u64 first = le16(here, FirmwareVolume::headerLengthOffset);
    if (first >= length) return true;
    const std::size_t start = volume + static_cast<std::size_t>(first);
    WalkMemo::Table* table = tableFor(memo, start);
    if (table == nullptr) return volumeFilesValid(here);
    const u32 stop = walkStop(memo, *table, start);
    if (stop == leavesImage || stop >= volume + length) return true;
    // The walk stopped inside the volume: at the end of its list, or on a failure.
    const std::span<const u8> file = memo.image.subspan(stop);
    if (!fits(file, 0, FfsFile::headerSize)) return false;
    const u32 size = fileSize(file);
    return size == FfsFile::erasedSize || size == 0;
}

}  // namespace

bool rememberedVolumeValid(WalkMemo& memo, std::size_t volume) {
    const std::span<const u8> here = memo.image.subspan(volume);
    if (!fits(here, 0, FirmwareVolume::fieldsEnd) || volumeLength(here) > here.size()) return false;
    return headerValid(memo, volume) && filesValid(memo, volume);
}

}  // namespace vq
