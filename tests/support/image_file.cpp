/*
 * Writes bytes to a temporary file for one test and removes the file when the object is destroyed.
 */
#include "tests/support/image_file.hpp"

#include <atomic>
#include <fstream>
#include <stdexcept>
#include <unistd.h>

namespace vtest {

ImageFile::ImageFile(std::span<const vq::u8> bytes) {
    // The process id and a counter shared by all instances keep names apart across parallel test
    // processes and within one.
    static std::atomic<unsigned> count{0};
    const std::filesystem::path path = std::filesystem::temp_directory_path() /
                                       ("velquard-test-" + std::to_string(::getpid()) + "-" + std::to_string(count++) + ".rom");
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + path.string());
    name_ = path.string();
}

ImageFile::~ImageFile() {
    std::error_code ignored;
    std::filesystem::remove(name_, ignored);
}

}  // namespace vtest
