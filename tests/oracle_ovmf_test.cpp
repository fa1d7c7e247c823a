// Real firmware from the ovmf package passes the volume checks.
#include <gtest/gtest.h>

#include "image/firmware_volume.hpp"
#include "tests/oracle_tools.hpp"

namespace {

namespace fs = std::filesystem;

std::vector<fs::path> ovmfImages() {
    std::vector<fs::path> images;
    for (const char* directory : {"/usr/share/OVMF", "/usr/share/ovmf"}) {
        if (!fs::is_directory(directory)) continue;
        for (const auto& entry : fs::directory_iterator(directory))
            if (entry.path().extension() == ".fd") images.push_back(entry.path());
    }
    return images;
}

TEST(OvmfOracle, EveryVolumeOfEveryImagePasses) {
    const std::vector<fs::path> images = ovmfImages();
    if (images.empty()) {
        if (vtest::inCi()) FAIL() << "the ovmf package is not installed";
        GTEST_SKIP() << "the ovmf package is not installed";
    }
    for (const fs::path& path : images) {
        const std::vector<vq::u8> image = vtest::readFile(path);
        const std::span<const vq::u8> bytes(image);
        EXPECT_TRUE(vq::imageVolumesValid(bytes)) << path;
        // The same volumes one by one, where the scan meets them.
        int volumes = 0;
        for (std::size_t position = 0; position < bytes.size();) {
            const auto here = bytes.subspan(position);
            if (!vq::hasVolumeSignature(here)) {
                position += 16;
                continue;
            }
            ++volumes;
            EXPECT_TRUE(vq::volumeValid(here)) << path << " volume at " << position;
            const auto length = static_cast<vq::u32>(vq::volumeLength(here));
            position += length != 0 ? length : 16;
        }
        EXPECT_GT(volumes, 0) << path;
    }
}

}  // namespace
