// An image no firmware builds, made to cost the image scans time: a volume
// header every 4 KiB, each stating the rest of the image as its length, and
// 8-byte files between them. The walk from any header runs through its page,
// steps over the next header (a file at each page's end is long enough) into
// the next page's files, and so on to the end of the image, where it fails on
// a file header cut off by the end. So every volume is invalid, and a search
// that walks each candidate anew walks the rest of the image each time.
#pragma once

#include "kit/ffs_writer.hpp"

namespace vkit {

inline constexpr std::size_t overlapPage = 0x1000;

// `size` is a whole number of pages.
Bytes overlappingVolumes(std::size_t size);

// Makes the header checksum of the volume at `offset` right again.
void resumVolumeHeader(Bytes& image, std::size_t offset);

}  // namespace vkit
