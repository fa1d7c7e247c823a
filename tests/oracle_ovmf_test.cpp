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

TEST(OvmfOracle, AnImageCutShortInsideAVolumeFails) {
    // A real volume ends in erased space after its last file. Cutting the
    // image in that space leaves a file list that ends before the cut: only
    // the stated length, now past the end, shows that the volume is not whole.
    const std::vector<fs::path> images = ovmfImages();
    if (images.empty()) GTEST_SKIP() << "the ovmf package is not installed";
    int cuts = 0;
    for (const fs::path& path : images) {
        const std::vector<vq::u8> image = vtest::readFile(path);
        const std::span<const vq::u8> bytes(image);
        for (std::size_t position = 0; position < bytes.size();) {
            const auto here = bytes.subspan(position);
            if (!vq::hasVolumeSignature(here)) {
                position += 16;
                continue;
            }
            const auto length = static_cast<std::size_t>(vq::volumeLength(here));
            std::size_t erased = position + length;
            while (erased > position && bytes[erased - 1] == 0xFF) --erased;
            const std::size_t cut = (erased + (position + length - erased) / 2) & ~std::size_t{15};
            if (cut > erased + 16 && cut < position + length) {
                ++cuts;
                EXPECT_TRUE(vq::volumeValid(bytes.subspan(position, cut - position))) << path << " at " << position;
                EXPECT_FALSE(vq::imageVolumesValid(bytes.first(cut))) << path << " cut at " << cut;
            }
            position += length != 0 ? length : 16;
        }
    }
    EXPECT_GT(cuts, 0);
}

}  // namespace
