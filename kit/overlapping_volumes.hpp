// Images no firmware builds, made to cost the image scans time: volumes
// that overlap each other, where a scan that checks each volume on its own
// reads the same bytes again for every volume.
#pragma once

#include "kit/ffs_writer.hpp"

namespace vkit {

inline constexpr std::size_t overlapPage = 0x1000;

// A volume header every 4 KiB, each stating the rest of the image as its
// length, and 8-byte files between them. The walk from any header runs
// through its page, steps over the next header (a file at each page's end is
// long enough) into the next page's files, and so on to the end of the
// image, where it fails on a file header cut off by the end. So every volume
// is invalid, and a search that walks each candidate anew walks the rest of
// the image each time. `size` is a whole number of pages.
Bytes overlappingVolumes(std::size_t size);

// An image of valid volumes packed inside each other's headers, made to cost
// the header checks time: a volume every 64 bytes, each stating 64 bytes as
// its length and a header of 64 KiB (no files), so that every header covers
// the next thousand volumes. The volumes run to 64 KiB before the end, the
// rest is zeros; every volume is valid, and a scan that sums each header
// anew sums every byte a thousand times. `size` is at least 64 KiB.
Bytes packedVolumes(std::size_t size);

// Makes the header checksum of the volume at `offset` right again.
void resumVolumeHeader(Bytes& image, std::size_t offset);

}  // namespace vkit
