/*
 * Locates the "$FID" record in a firmware volume and makes bounded views of it, so the record's
 * accessors never read outside its FFS file.
 */
#include "image/fid_record.hpp"

#include <algorithm>

#include "image/ffs_file.hpp"
#include "image/firmware_volume.hpp"
#include "service/find_tag.hpp"

namespace vq {

std::optional<FidRecord> FidRecord::at(std::span<const u8> volume, std::size_t tag) {
    // A tag closer than 44 bytes to the volume start has no room for its file's headers in front
    // of it.
    if (tag < offsetInFile || tag > volume.size()) return std::nullopt;
    const std::span<const u8> file = volume.subspan(tag - offsetInFile);
    if (!fits(file, 0, FfsFile::headerSize)) return std::nullopt;
    const u32 length = fileSize(file);
    // The file must hold the record's fixed part: a stated length of 200 gives a view of 156 bytes
    // from the tag.
    if (!fits(file, 0, length) || length < offsetInFile + size) return std::nullopt;
    return FidRecord{file.subspan(offsetInFile, length - offsetInFile)};
}

std::optional<std::span<const u8>> FidRecord::oemData() const {
    if (!fits(bytes, oemDataOffset, oemDataLength())) return std::nullopt;
    return bytes.subspan(oemDataOffset, oemDataLength());
}

std::optional<std::size_t> findFid(std::span<const u8> volume) {
    if (!fits(volume, 0, FirmwareVolume::fieldsEnd)) return std::nullopt;
    // The search stops at the stated volume length or the buffer end, whichever comes first.
    const std::size_t searched = std::min<std::size_t>(static_cast<u32>(volumeLength(volume)), volume.size());
    std::size_t offset = 0;
    while (offset < searched) {
        const auto hit = findTag(volume.subspan(offset), static_cast<u32>(searched - offset), "$FID");
        if (!hit) break;
        const std::size_t tag = offset + *hit;
        if (tag >= FidRecord::offsetInFile && fileHeaderValid(volume.subspan(tag - FidRecord::offsetInFile)))
            return tag;
        offset = tag + 1;
    }
    return std::nullopt;
}

}  // namespace vq
