// An image file on disk for one test: written on construction into the
// system's temporary directory under a name of its own, removed afterwards.
#pragma once

#include <filesystem>
#include <span>
#include <string>

#include "core/machine.hpp"

namespace vtest {

class ImageFile {
public:
    explicit ImageFile(std::span<const vq::u8> bytes);
    ~ImageFile();
    ImageFile(const ImageFile&) = delete;
    ImageFile& operator=(const ImageFile&) = delete;

    // The name to give the program on its command line.
    const std::string& name() const { return name_; }

private:
    std::string name_;
};

}  // namespace vtest
