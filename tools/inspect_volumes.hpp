// The firmware volumes of an image as the utility's scan meets them, and for
// a volume that fails, the first file (or header) that makes it fail.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/machine.hpp"

namespace vboard {

struct FailingFile {
    vq::u64 offset = 0;  // in the image
    std::string name;    // the file's GUID, empty when its header lies past the image
    std::string why;
};

struct VolumeFinding {
    vq::u64 offset = 0;
    vq::u64 length = 0;
    std::string fileSystem;
    bool headerValid = false;
    bool filesValid = false;
    bool lengthRunsPast = false;        // the stated length ends beyond the image
    std::optional<FailingFile> failing;  // when filesValid is false

    bool valid() const { return headerValid && filesValid && !lengthRunsPast; }
    // "the firmware volume at 0x00800000 fails: ..." for a volume that fails.
    std::string fault() const;
};

std::vector<VolumeFinding> scanVolumes(std::span<const vq::u8> image);

std::string hexOffset(vq::u64 value);     // 0x00800000
std::string guidText(std::span<const vq::u8> bytes);

}  // namespace vboard
