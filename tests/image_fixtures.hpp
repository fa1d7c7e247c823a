// Small images for the image model's tests, built by the kit and then bent
// where a test needs a fault.
#pragma once

#include <span>
#include <vector>

#include "core/bytes.hpp"
#include "kit/bdr_writer.hpp"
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

// A 16 MiB flash for the two editions' ROM record searches: a valid 64 KiB
// volume without a record at the top, a 32 KiB volume whose record sits in a
// file of another name 96 KiB below the top, and a 32 KiB volume with the
// right record 128 KiB below the top. Edition 0.65 looks at every 4 KiB
// boundary and meets the wrong record first; edition 0.62 steps one volume
// length below the top volume and never looks at the one in between.
inline Bytes steppingFlash(const vkit::Bdr& record) {
    constexpr std::size_t size = 0x1000000;
    Bytes flash(size, 0xFF);
    place(flash, size - 0x10000, volumeOf({plainFile(1, Bytes(100, 0x11))}, 0x10000).bytes);
    vkit::File foreign = vkit::bdrFile(record);
    foreign.name.bytes[0] ^= 0x80;
    place(flash, size - 0x18000, volumeOf({foreign}, 0x8000).bytes);
    place(flash, size - 0x20000, volumeOf({vkit::bdrFile(record)}, 0x8000).bytes);
    return flash;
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
