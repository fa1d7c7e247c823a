/*
 * Finds the firmware volumes in an image and, for each one, records its header, file and length
 * checks, named the way the inspect command reports them. scanVolumes walks the image and fills
 * one VolumeFinding per volume signature it meets. The verdicts come from the utility's own
 * checks, such as volumeHeaderValid and volumeFilesValid. Only when the file check fails does
 * firstFailingFile walk the file list again to say which file or header stops it.
 * VolumeFinding::fault then turns a failing finding into one sentence.
 */
#include "tools/inspect_volumes.hpp"

#include <cstdio>

#include "core/bytes.hpp"
#include "image/ffs_file.hpp"
#include "image/firmware_volume.hpp"

namespace vboard {

namespace {

using vq::u64;
using vq::u8;
using Bytes = std::span<const u8>;

// A volume may only start on a 16-byte boundary, so the scan steps this far past a position that
// holds no signature, or past a volume whose stated length is zero.
constexpr std::size_t scanStep = 16;

// Gives a short name for the two file-system GUIDs it recognises. Any other GUID comes back in its
// text form.
std::string fileSystemName(Bytes guid) {
    const std::string text = guidText(guid);
    if (text == "8C8CE578-8A3D-4F1C-9935-896185C32DD3") return "FFSv2";
    if (text == "5473C07A-3DCB-4DCA-BD6F-1E9689E7349A") return "FFSv3";
    return text;
}

// Goes over the files the way the utility's volume check does and names the
// first one it would stop at. The verdict itself stays the utility's
// (volumeFilesValid); this only says where.
std::optional<FailingFile> firstFailingFile(Bytes volume, u64 volumeOffset) {
    // A volume whose fixed header fields do not fit has no file list to walk, so the volume itself
    // is reported, with an empty file name.
    if (!vq::fits(volume, 0, vq::FirmwareVolume::fieldsEnd)) return FailingFile{volumeOffset, "", "its header runs past the image"};
    const u64 length = vq::volumeLength(volume);
    // The file list starts right after the header, at the header length stored in the volume.
    u64 offset = vq::le16(volume, vq::FirmwareVolume::headerLengthOffset);
    while (offset < length) {
        // The offset is compared with the span size first, so that the cast to size_t is not given
        // a value past the image.
        if (offset > volume.size() || !vq::fits(volume, static_cast<std::size_t>(offset), vq::FfsFile::headerSize))
            return FailingFile{volumeOffset + offset, "", "its file list runs past the end of the image"};
        const Bytes file = volume.subspan(static_cast<std::size_t>(offset));
        const vq::u32 size = vq::fileSize(file);
        // An erased size or a zero size ends the walk as free space, not as a failure. The search
        // then ends with no failing file.
        if (size == vq::FfsFile::erasedSize || size == 0) break;
        const std::string name = guidText(file.first(16));
        // Only files that carry the checksum attribute are checked. Any other file is stepped over
        // whatever it holds.
        if ((file[vq::FfsFile::attributesOffset] & vq::FfsFile::checksumAttribute) != 0) {
            if (!vq::fileHeaderValid(file)) return FailingFile{volumeOffset + offset, name, "fails its header checksum"};
            if (size > file.size())
                return FailingFile{volumeOffset + offset, name,
                                   "states " + std::to_string(size) + " bytes, more than the image holds after it"};
            if (!vq::fileDataValid(file)) return FailingFile{volumeOffset + offset, name, "fails its data checksum"};
        }
        // Steps to the next file by rounding the file size up to the volume's file alignment,
        // which must be a power of two for the mask to work. With an alignment of 8, for instance,
        // a size of 0x1D becomes 0x20.
        offset += (u64{size} + vq::FirmwareVolume::fileAlignment - 1) & ~u64{vq::FirmwareVolume::fileAlignment - 1};
    }
    return std::nullopt;
}

}  // namespace

// Pads to at least eight hexadecimal digits, so 0x800000 prints as 0x00800000. A value above 32
// bits prints with more digits.
std::string hexOffset(u64 value) {
    char text[32];
    std::snprintf(text, sizeof text, "0x%08llx", static_cast<unsigned long long>(value));
    return text;
}

// Reads 16 bytes without checking the span's size. The first three fields are printed
// byte-reversed and the last eight bytes in order, so the bytes 00 01 ... 0F give
// 03020100-0504-0706-0809-0A0B0C0D0E0F.
std::string guidText(Bytes bytes) {
    char text[40];
    std::snprintf(text, sizeof text, "%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X", bytes[3],
                  bytes[2], bytes[1], bytes[0], bytes[5], bytes[4], bytes[7], bytes[6], bytes[8], bytes[9], bytes[10],
                  bytes[11], bytes[12], bytes[13], bytes[14], bytes[15]);
    return text;
}

// Reports the first failure in a fixed order: the header, then the located file, then the
// utility's bare file verdict, then the length. A finding that passes every check still falls
// through to the length text, so call this only when valid() is false.
std::string VolumeFinding::fault() const {
    std::string text = "the firmware volume at " + hexOffset(offset) + " fails: ";
    if (!headerValid) return text + "its header checksum does not sum to zero";
    if (failing) {
        if (failing->name.empty()) return text + failing->why + " (at " + hexOffset(failing->offset) + ")";
        return text + "file " + failing->name + " at " + hexOffset(failing->offset) + " " + failing->why;
    }
    if (!filesValid) return text + "a file fails its checks";
    return text + "its stated length, " + hexOffset(length) + ", runs past the end of the image";
}

// Each finding's span runs from its offset to the end of the image. Its checks and its length
// therefore see everything after it, not just the volume.
std::vector<VolumeFinding> scanVolumes(Bytes image) {
    std::vector<VolumeFinding> found;
    for (std::size_t position = 0; position < image.size();) {
        const Bytes volume = image.subspan(position);
        if (!vq::hasVolumeSignature(volume)) {
            position += scanStep;
            continue;
        }
        VolumeFinding v;
        v.offset = position;
        v.length = vq::volumeLength(volume);
        // The file-system GUID is bytes 16 to 31 of the header. An image that ends before them
        // gives "?".
        v.fileSystem = vq::fits(volume, 16, 16) ? fileSystemName(volume.subspan(16, 16)) : "?";
        v.headerValid = vq::volumeHeaderValid(volume);
        v.filesValid = vq::volumeFilesValid(volume);
        v.lengthRunsPast = v.length > volume.size();
        // The walk only runs when the utility's check has already failed, so for a volume that
        // passes, failing stays empty.
        if (!v.filesValid) v.failing = firstFailingFile(volume, position);
        found.push_back(v);
        // Jumps past the volume by its stated length, cut to 32 bits. A zero length would never
        // move the scan forward, so it falls back to scanStep.
        const auto step = static_cast<vq::u32>(v.length);
        position += step != 0 ? step : scanStep;
    }
    return found;
}

}  // namespace vboard
