#include "image/walk_memo.hpp"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

#include "core/bytes.hpp"
#include "image/byte_sums.hpp"
#include "image/ffs_file.hpp"
#include "image/firmware_volume.hpp"

namespace vq {

namespace {

constexpr std::size_t step = 8;            // files start at multiples of 8 from the first
constexpr std::size_t directSum = 64;      // shorter ranges are summed byte by byte

// An entry is 0 while unknown; with the top bit set, it names the position
// where the walk that passed it began, whose own entry holds the stop;
// otherwise it is the stop plus 1, or leavesImage.
constexpr u32 fromWalk = 0x80000000;
constexpr u32 leavesImage = 0x7FFFFFFF;  // a walk that runs past the image without stopping

// Positions are kept in 31 bits; a larger image is walked plainly.
bool memoFits(std::span<const u8> image) { return image.size() < leavesImage - 1; }

u32 stopEntry(u32 stop) { return stop == leavesImage ? leavesImage : stop + 1; }

u32 stopAt(const u32* table, u32 known) {
    if ((known & fromWalk) != 0) known = table[(known & ~fromWalk) / step];
    return known == leavesImage ? leavesImage : known - 1;
}

u32* tableFor(WalkMemo& memo, std::size_t position) {
    std::unique_ptr<u32[], WalkMemo::Release>& table = memo.tables[position % step];
    if (!table) table.reset(static_cast<u32*>(std::calloc(memo.image.size() / step + 1, sizeof(u32))));
    return table.get();
}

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
// is taken from the running sums, so that no byte is summed twice over.
u8 rangeSum(WalkMemo& memo, std::size_t from, std::size_t to) {
    const u8* sums = to - from >= directSum && from < memo.summedTo ? blockSums(memo) : nullptr;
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

// Whether a file with the checksum attribute passes fileValid; its header
// and its `size` bytes lie inside the image.
bool checkedFileValid(WalkMemo& memo, std::size_t at, u32 size) {
    const std::span<const u8> file = memo.image.subspan(at);
    if (!fileHeaderValid(file)) return false;
    const u8 data = size > FfsFile::headerSize ? rangeSum(memo, at + FfsFile::headerSize, at + size) : 0;
    return static_cast<u8>(data + file[FfsFile::fileChecksumOffset]) == 0;
}

// Where the walk from `start` stops, as volumeFilesValid walks: at a header
// cut off by the image's end, an erased or zero size, or a file with the
// checksum attribute that fails; leavesImage when it runs past the end.
// Every position it passes learns where that is.
u32 walkStop(WalkMemo& memo, u32* table, std::size_t start) {
    const std::span<const u8> image = memo.image;
    const std::size_t end = image.size();
    if (table[start / step] != 0) return stopAt(table, table[start / step]);
    u32 stop = leavesImage;
    for (std::size_t at = start; at < end;) {
        u32& here = table[at / step];
        if (here != 0) {
            stop = stopAt(table, here);
            break;
        }
        const u32 size = end - at >= FfsFile::headerSize ? le24(image, at + FfsFile::sizeOffset) : 0;
        const bool checked = size != 0 && (image[at + FfsFile::attributesOffset] & FfsFile::checksumAttribute) != 0;
        if (size == 0 || size == FfsFile::erasedSize ||
            (checked && (size > end - at || !checkedFileValid(memo, at, size)))) {
            stop = static_cast<u32>(at);
            here = stopEntry(stop);
            break;
        }
        here = fromWalk | static_cast<u32>(start);
        at += (std::size_t{size} + step - 1) & ~std::size_t{step - 1};
    }
    table[start / step] = stopEntry(stop);
    return stop;
}

}  // namespace

void WalkMemo::Release::operator()(u32* table) const { std::free(table); }

bool rememberedFilesValid(WalkMemo& memo, std::size_t volume) {
    const std::span<const u8> here = memo.image.subspan(volume);
    if (!fits(here, 0, FirmwareVolume::fieldsEnd) || volumeLength(here) > here.size() || !memoFits(memo.image))
        return volumeFilesValid(here);
    const u64 length = volumeLength(here);
    const u64 first = le16(here, FirmwareVolume::headerLengthOffset);
    if (first >= length) return true;
    const std::size_t start = volume + static_cast<std::size_t>(first);
    u32* table = tableFor(memo, start);
    if (table == nullptr) return volumeFilesValid(here);
    const u32 stop = walkStop(memo, table, start);
    if (stop == leavesImage || stop >= volume + length) return true;
    // The walk stopped inside the volume: at the end of its list, or on a failure.
    const std::span<const u8> file = memo.image.subspan(stop);
    if (!fits(file, 0, FfsFile::headerSize)) return false;
    const u32 size = fileSize(file);
    return size == FfsFile::erasedSize || size == 0;
}

}  // namespace vq
