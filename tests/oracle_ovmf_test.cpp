// Real firmware from the ovmf package passes the volume checks.
#include <gtest/gtest.h>

#include "core/bytes.hpp"
#include "image/ffs_file.hpp"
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

// The offsets of the FFS files of the FFS2 or FFS3 volume at `volume`, walked
// here by the published layout (files from the header length at 8-byte
// steps, up to an erased or zero size or the volume's end).
std::vector<std::size_t> ffsFiles(std::span<const vq::u8> image, std::size_t volume) {
    static constexpr vq::u8 ffs2[4] = {0x78, 0xE5, 0x8C, 0x8C};
    static constexpr vq::u8 ffs3[4] = {0x7A, 0xC0, 0x73, 0x54};
    const vq::u8* system = image.data() + volume + 16;
    if (!std::equal(ffs2, ffs2 + 4, system) && !std::equal(ffs3, ffs3 + 4, system)) return {};
    const std::size_t end = volume + static_cast<std::size_t>(vq::le64(image, volume + 32));
    std::vector<std::size_t> files;
    for (std::size_t at = volume + vq::le16(image, volume + 48); at + 24 <= end;) {
        const vq::u32 size = vq::le24(image, at + 20);
        if (size == 0 || size == 0xFFFFFF) break;
        files.push_back(at);
        at += (size + 7) & ~std::size_t{7};
    }
    return files;
}

TEST(OvmfOracle, RealFilesWithTheChecksumAttributeTakeTheDataChecksumPath) {
    // OVMF's files carry no checksum attribute, so their data would never be
    // summed. Give every file of every FFS volume the attribute (with its
    // header checksum redone) and let fixFileChecksum write the data checksum:
    // the byte must be what an independent sum says, the image must pass, and
    // one changed data byte in one real file must fail it.
    const std::vector<fs::path> images = ovmfImages();
    if (images.empty()) GTEST_SKIP() << "the ovmf package is not installed";
    std::size_t checkedFiles = 0;
    for (const fs::path& path : images) {
        std::vector<vq::u8> image = vtest::readFile(path);
        std::size_t largest = 0;
        std::size_t largestSize = 0;
        for (std::size_t position = 0; position + 52 <= image.size();) {
            if (!vq::hasVolumeSignature(std::span<const vq::u8>(image).subspan(position))) {
                position += 16;
                continue;
            }
            for (const std::size_t file : ffsFiles(image, position)) {
                const std::span<vq::u8> bytes = std::span<vq::u8>(image).subspan(file);
                const vq::u32 size = vq::le24(bytes, 20);
                bytes[19] |= 0x40;
                bytes[16] = 0;
                vq::u8 header = 0;
                for (std::size_t i = 0; i < 23; ++i) header = static_cast<vq::u8>(header + (i == 17 ? 0 : bytes[i]));
                bytes[16] = static_cast<vq::u8>(0 - header);
                vq::u8 data = 0;
                for (std::size_t i = 24; i < size; ++i) data = static_cast<vq::u8>(data + bytes[i]);
                vq::fixFileChecksum(bytes);
                EXPECT_EQ(bytes[17], static_cast<vq::u8>(0 - data)) << path << " file at " << file;
                ++checkedFiles;
                if (size > largestSize) {
                    largest = file;
                    largestSize = size;
                }
            }
            const auto length = static_cast<vq::u32>(vq::volumeLength(std::span<const vq::u8>(image).subspan(position)));
            position += length != 0 ? length : 16;
        }
        EXPECT_TRUE(vq::imageVolumesValid(image)) << path;
        if (largestSize <= 24) continue;
        image[largest + 24 + (largestSize - 24) / 2] ^= 0x01;
        EXPECT_FALSE(vq::imageVolumesValid(image)) << path << " file at " << largest;
    }
    EXPECT_GT(checkedFiles, 0u);
}

}  // namespace
