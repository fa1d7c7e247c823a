#include "image/firmware_volume.hpp"

#include <cstring>

#include "core/bytes.hpp"
#include "image/ffs_file.hpp"
#include "image/walk_memo.hpp"

namespace vq {

namespace {

constexpr std::size_t scanStep = 16;

// Where the walk over a volume's files stands.
enum class WalkAt { file, endOfList, pastBuffer };

WalkAt walkAt(std::span<const u8> volume, u64 length, u64 offset) {
    if (offset >= length) return WalkAt::endOfList;
    if (offset > volume.size() || !fits(volume, static_cast<std::size_t>(offset), FfsFile::headerSize))
        return WalkAt::pastBuffer;
    const u32 size = fileSize(volume.subspan(offset));
    if (size == FfsFile::erasedSize || size == 0) return WalkAt::endOfList;
    return WalkAt::file;
}

u64 nextFile(std::span<const u8> volume, u64 offset) {
    const u64 size = fileSize(volume.subspan(offset));
    return offset + ((size + FirmwareVolume::fileAlignment - 1) & ~u64{FirmwareVolume::fileAlignment - 1});
}

u16 headerLength(std::span<const u8> volume) { return le16(volume, FirmwareVolume::headerLengthOffset); }

}  // namespace

bool hasVolumeSignature(std::span<const u8> volume) {
    return hasTag(volume, FirmwareVolume::signatureOffset, "_FVH");
}

u64 volumeLength(std::span<const u8> volume) { return le64(volume, FirmwareVolume::lengthOffset); }

bool volumeHeaderValid(std::span<const u8> volume) {
    if (!fits(volume, 0, FirmwareVolume::fieldsEnd)) return false;
    // A sum over no words is 0: a length of 0 would pass without this.
    if (headerLength(volume) < FirmwareVolume::fixedPartLength) return false;
    // 16-bit words at the even offsets below the header length; an odd length
    // takes in the byte after it as the high half of the last word.
    const std::size_t covered = (std::size_t{headerLength(volume)} + 1) & ~std::size_t{1};
    if (!fits(volume, 0, covered)) return false;
    u16 sum = 0;
    for (std::size_t offset = 0; offset < covered; offset += 2) sum = static_cast<u16>(sum + le16(volume, offset));
    return sum == 0;
}

bool volumeFilesValid(std::span<const u8> volume) {
    if (!fits(volume, 0, FirmwareVolume::fieldsEnd)) return false;
    const u64 length = volumeLength(volume);
    for (u64 offset = headerLength(volume);; offset = nextFile(volume, offset)) {
        switch (walkAt(volume, length, offset)) {
            case WalkAt::endOfList: return true;
            case WalkAt::pastBuffer: return false;
            case WalkAt::file: break;
        }
        const std::span<const u8> file = volume.subspan(offset);
        if ((file[FfsFile::attributesOffset] & FfsFile::checksumAttribute) != 0 && !fileValid(file)) return false;
    }
}

bool volumeValid(std::span<const u8> volume) { return volumeHeaderValid(volume) && volumeFilesValid(volume); }

bool imageVolumeValid(std::span<const u8> volume) {
    return fits(volume, 0, FirmwareVolume::fieldsEnd) && volumeLength(volume) <= volume.size() && volumeValid(volume);
}

bool imageVolumesValid(std::span<const u8> image) {
    // The volumes met lie one behind the other, but a file may run past its
    // volume's end into the next ones, and a header past its volume's end
    // over the next headers: the memo walks and sums such bytes only once.
    WalkMemo memo{image};
    std::size_t position = 0;
    while (position < image.size()) {
        const std::span<const u8> here = image.subspan(position);
        if (!hasVolumeSignature(here)) {
            position += scanStep;
            continue;
        }
        if (!rememberedVolumeValid(memo, position)) return false;
        const u32 length = static_cast<u32>(volumeLength(here));
        position += length != 0 ? length : scanStep;
    }
    return true;
}

std::optional<std::size_t> findFileByGuid(std::span<const u8> volume, std::span<const u8, 16> guid) {
    if (!fits(volume, 0, FirmwareVolume::fieldsEnd)) return std::nullopt;
    const u64 length = volumeLength(volume);
    for (u64 offset = headerLength(volume);; offset = nextFile(volume, offset)) {
        if (walkAt(volume, length, offset) != WalkAt::file) return std::nullopt;
        if (std::memcmp(volume.data() + offset + FfsFile::nameOffset, guid.data(), FfsFile::nameSize) == 0)
            return static_cast<std::size_t>(offset);
    }
}

}  // namespace vq
