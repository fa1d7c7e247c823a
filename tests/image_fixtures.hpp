// Small images for the image model's tests, built by the kit and then bent
// where a test needs a fault.
#pragma once

#include <span>
#include <vector>

#include "core/bytes.hpp"
#include "kit/volume_writer.hpp"

namespace vtest {

using vkit::Bytes;
using vq::u32;
using vq::u8;

// A test file name that differs from every other index's.
inline vkit::Guid testName(u8 index) {
    vkit::Guid guid = vkit::Guid::parse("0B0B0B0B-1111-4222-8333-444455556600");
    guid.bytes[15] = index;
    return guid;
}

inline std::span<const u8, 16> nameBytes(const vkit::Guid& guid) { return std::span<const u8, 16>(guid.bytes); }

inline vkit::File checkedFile(u8 index, Bytes body) {
    return {.name = testName(index), .type = vkit::fileTypeRaw, .checksummed = true, .body = std::move(body)};
}

inline vkit::File plainFile(u8 index, Bytes body) {
    return {.name = testName(index), .type = vkit::fileTypeRaw, .checksummed = false, .body = std::move(body)};
}

// A 4 KiB volume (or `length` bytes) holding the files.
inline vkit::BuiltVolume volumeOf(std::vector<vkit::File> files, u32 length = 0x1000) {
    return vkit::buildVolume({.length = length, .files = std::move(files)});
}

// Writes `bytes` at `offset` of `image`.
inline void place(Bytes& image, std::size_t offset, const Bytes& bytes) {
    std::copy(bytes.begin(), bytes.end(), image.begin() + static_cast<std::ptrdiff_t>(offset));
}

// Gives a kit volume another stated length and makes its header checksum right again.
inline void setVolumeLength(Bytes& volume, vq::u64 length) {
    vq::put64(volume, 32, length);
    vq::put16(volume, 50, 0);
    vq::u16 sum = 0;
    for (std::size_t i = 0; i < vq::le16(volume, 48); i += 2) sum = static_cast<vq::u16>(sum + vq::le16(volume, i));
    vq::put16(volume, 50, static_cast<vq::u16>(0 - sum));
}

}  // namespace vtest
