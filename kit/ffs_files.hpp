// The FFS files of a whole flash image, as the kit finds them again to
// change their data after the image was built.
#pragma once

#include <span>
#include <vector>

#include "kit/ffs_writer.hpp"

namespace vkit {

struct FileSpan {
    std::size_t start = 0;  // of the header
    std::size_t size = 0;   // header included
};

// The files of the volumes that start on 4 KiB boundaries from `biosStart`
// on. A volume's walk ends at erased space, a size below the header or a
// file that would run past the volume or the image.
std::vector<FileSpan> filesFrom(std::span<const u8> image, std::size_t biosStart);

// Sets the data checksum of a file that has the checksum attribute to
// match its data; a file without the attribute keeps its byte.
void refreshDataChecksum(std::span<u8> image, const FileSpan& file);

}  // namespace vkit
