// Reading an image file for vboard: what is not a readable image file of a
// possible size gets a one-line reason instead of its bytes.
#pragma once

#include <string>
#include <vector>

#include "core/machine.hpp"

namespace vboard {

struct ImageFileRead {
    std::vector<vq::u8> bytes;
    std::string refusal;  // empty when the bytes were read: "NAME: is a directory, not an image file"
};

// A flash is mapped below 4 GiB, and the program's sizes are 32 bits, so an
// image holds fewer than 4 GiB; a file of 4 GiB or more is none.
inline constexpr unsigned long long largestImageBytes = 0xFFFFFFFFull;

ImageFileRead readImageFile(const std::string& name);

}  // namespace vboard
