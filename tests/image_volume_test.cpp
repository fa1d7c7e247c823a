// Firmware volume and FFS file checks over kit-built volumes.
#include <gtest/gtest.h>

#include "core/bytes.hpp"
#include "image/ffs_file.hpp"
#include "image/firmware_volume.hpp"
#include "image/walk_memo.hpp"
#include "kit/default_board.hpp"
#include "tests/image_fixtures.hpp"

namespace {

using vtest::Bytes;
using vtest::checkedFile;
using vtest::nameBytes;
using vtest::plainFile;
using vtest::testName;
using vtest::volumeOf;

constexpr std::size_t firstFile = vkit::volumeHeaderSize;

struct FilesCase {
    const char* what;
    std::function<void(Bytes&, const std::vector<std::size_t>&)> bend;
    bool valid;
};

class VolumeFiles : public testing::TestWithParam<FilesCase> {};

TEST_P(VolumeFiles, WalkAnswersAsTheFilesDemand) {
    // Three files: checked, unchecked, checked; each case bends one thing.
    vkit::BuiltVolume volume = volumeOf({checkedFile(1, Bytes(40, 0x11)), plainFile(2, Bytes(40, 0x22)),
                                         checkedFile(3, Bytes(40, 0x33))});
    GetParam().bend(volume.bytes, volume.fileOffsets);
    EXPECT_EQ(vq::volumeFilesValid(volume.bytes), GetParam().valid) << GetParam().what;
    EXPECT_EQ(vq::volumeValid(volume.bytes), GetParam().valid) << GetParam().what;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, VolumeFiles,
    testing::Values(
        FilesCase{"as built", [](Bytes&, const auto&) {}, true},
        FilesCase{"unchecked file with both checksums wrong",
                  [](Bytes& v, const auto& at) {
                      v[at[1] + 16] ^= 0x01;
                      v[at[1] + 17] ^= 0x01;
                      v[at[1] + 30] ^= 0xFF;
                  },
                  true},
        FilesCase{"checked file with a wrong data checksum", [](Bytes& v, const auto& at) { v[at[2] + 30] ^= 0x01; },
                  false},
        FilesCase{"checked file with a wrong header checksum", [](Bytes& v, const auto& at) { v[at[0] + 16] ^= 0x01; },
                  false},
        FilesCase{"state and file checksum are outside the header sum",
                  [](Bytes& v, const auto& at) {
                      v[at[0] + 23] = 0x00;
                      v[at[0] + 17] ^= 0x80;
                      v[at[0] + 24] ^= 0x80;  // keeps the data sum right
                  },
                  true},
        FilesCase{"erased size ends the list before a broken file",
                  [](Bytes& v, const auto& at) {
                      v[at[1] + 20] = v[at[1] + 21] = v[at[1] + 22] = 0xFF;
                      v[at[2] + 30] ^= 0x01;
                  },
                  true},
        FilesCase{"size 0 ends the list before a broken file",
                  [](Bytes& v, const auto& at) {
                      v[at[1] + 20] = v[at[1] + 21] = v[at[1] + 22] = 0x00;
                      v[at[2] + 30] ^= 0x01;
                  },
                  true},
        FilesCase{"volume length ends the list before a broken file",
                  [](Bytes& v, const auto& at) {
                      vtest::setVolumeLength(v, at[2]);
                      v[at[2] + 30] ^= 0x01;
                  },
                  true}));

TEST(VolumeFiles, FirstFailingFileEndsTheWalkEvenWhenLaterFilesAreBroken) {
    vkit::BuiltVolume volume = volumeOf({checkedFile(1, Bytes(40, 0x11)), checkedFile(2, Bytes(40, 0x22))});
    volume.bytes[volume.fileOffsets[0] + 30] ^= 0x01;
    EXPECT_FALSE(vq::volumeFilesValid(volume.bytes));
    // The header test comes first: a broken header fails without the data being summed.
    volume.bytes[volume.fileOffsets[0] + 16] ^= 0x01;
    EXPECT_FALSE(vq::fileHeaderValid(std::span<const vq::u8>(volume.bytes).subspan(volume.fileOffsets[0])));
    EXPECT_FALSE(vq::fileValid(std::span<const vq::u8>(volume.bytes).subspan(volume.fileOffsets[0])));
}

TEST(VolumeFiles, FilesStepByTheirSizeRoundedUpToEightBytes) {
    for (const auto& [size, step] : {std::pair{13u, 16u}, {24u, 24u}, {25u, 32u}}) {
        vkit::BuiltVolume volume = volumeOf({});
        // A file of the given size at the first position, then a named one where the walk must land.
        Bytes file = vkit::fileBytes(plainFile(1, Bytes(64, 0)));
        vq::put32(file, 20, (vq::le32(file, 20) & 0xFF000000) | size);
        vtest::place(volume.bytes, firstFile, file);
        // A file shorter than a header shares its size field with the next
        // file's name, which therefore carries the same three bytes.
        vkit::Guid next = testName(7);
        if (step < vkit::fileHeaderSize) std::copy_n(file.begin() + 20, 3, next.bytes.begin() + (20 - step));
        vtest::place(volume.bytes, firstFile + step, vkit::fileBytes(vkit::rawFile(next, {})));
        EXPECT_EQ(vq::findFileByGuid(volume.bytes, nameBytes(next)), firstFile + step) << "size " << size;
    }
}

TEST(VolumeFiles, ReadsNeverLeaveTheBuffer) {
    const vkit::BuiltVolume volume = volumeOf({checkedFile(1, Bytes(200, 0x11)), plainFile(2, Bytes(8, 0))});
    const std::span<const vq::u8> whole(volume.bytes);
    // Cut inside the checked file's data, inside the next header, and right at its start.
    for (const std::size_t cut : {volume.fileOffsets[0] + 100, volume.fileOffsets[1] + 10, volume.fileOffsets[1]}) {
        const auto truncated = whole.first(cut);
        EXPECT_FALSE(vq::volumeFilesValid(truncated)) << "cut at " << cut;
        EXPECT_EQ(vq::findFileByGuid(truncated, nameBytes(testName(2))), std::nullopt) << "cut at " << cut;
    }
    // A volume whose stated length runs past the buffer is still fine while
    // its list ends inside it (the flash window relies on that), but not as
    // a volume of an image file.
    EXPECT_TRUE(vq::volumeValid(whole.first(volume.fileOffsets[1] + 64)));
    EXPECT_FALSE(vq::imageVolumeValid(whole.first(volume.fileOffsets[1] + 64)));
    EXPECT_TRUE(vq::imageVolumeValid(whole));
    // Too short for the header fields.
    EXPECT_FALSE(vq::volumeValid(whole.first(51)));
}

TEST(VolumeFiles, TheWalkStartsAtTheHeaderLengthWhateverTheHeaderHolds) {
    // Real volumes have block maps of several runs and extended headers (in a
    // pad file right behind the header), so the first file is rarely at 72.
    struct Shape {
        const char* what;
        std::vector<vkit::BlockRun> blockMap;
        std::optional<vkit::Guid> extendedHeaderName;
    };
    const vkit::Guid volumeName = vkit::Guid::parse("7CB6A3E1-5F3D-4B6E-9E0A-0C7D54A2B1F3");
    const std::vector<vkit::BlockRun> fourRuns = {{1, 0x200}, {3, 0x200}, {2, 0x400}, {1, 0x1000}};
    const std::vector<Shape> shapes = {
        {"one run", {}, std::nullopt},
        {"four runs", fourRuns, std::nullopt},
        {"extended header", {}, volumeName},
        {"four runs and an extended header", fourRuns, volumeName},
    };
    for (const Shape& shape : shapes) {
        SCOPED_TRACE(shape.what);
        const vkit::Volume layout{.length = 0x2000,
                                  .files = {checkedFile(1, Bytes(40, 0x11)), plainFile(2, Bytes(8, 0x22)),
                                            checkedFile(3, Bytes(40, 0x33))},
                                  .blockMap = shape.blockMap,
                                  .extendedHeaderName = shape.extendedHeaderName};
        vkit::BuiltVolume volume = vkit::buildVolume(layout);
        EXPECT_EQ(vq::le16(volume.bytes, 48), volume.headerLength);
        if (!shape.blockMap.empty() || shape.extendedHeaderName) {
            EXPECT_GT(volume.fileOffsets[0], vkit::volumeHeaderSize);
        }
        if (shape.extendedHeaderName) {
            const std::size_t at = vq::le16(volume.bytes, 52);  // ExtHeaderOffset
            EXPECT_TRUE(std::equal(volumeName.bytes.begin(), volumeName.bytes.end(), volume.bytes.begin() + at));
        }
        EXPECT_TRUE(vq::volumeValid(volume.bytes));
        for (vq::u8 index = 1; index <= 3; ++index)
            EXPECT_EQ(vq::findFileByGuid(volume.bytes, nameBytes(testName(index))), volume.fileOffsets[index - 1u]);
        volume.bytes[volume.fileOffsets[2] + 30] ^= 0x01;
        EXPECT_FALSE(vq::volumeValid(volume.bytes));
        volume.bytes[volume.fileOffsets[2] + 30] ^= 0x01;
        volume.bytes[volume.fileOffsets[0] + 16] ^= 0x01;
        EXPECT_FALSE(vq::volumeValid(volume.bytes));
    }
}

TEST(VolumeHeader, ChecksumCoversTheHeaderLength) {
    vkit::BuiltVolume volume = volumeOf({checkedFile(1, Bytes(40, 0x11))});
    EXPECT_TRUE(vq::volumeHeaderValid(volume.bytes));
    volume.bytes[56] ^= 0x01;  // the block map
    EXPECT_FALSE(vq::volumeHeaderValid(volume.bytes));
    EXPECT_FALSE(vq::volumeValid(volume.bytes)) << "right files do not save a wrong header";
    volume.bytes[56] ^= 0x01;
    volume.bytes[100] ^= 0x01;  // inside the first file: not under the header sum
    EXPECT_TRUE(vq::volumeHeaderValid(volume.bytes));

    // An odd header length takes in the byte after it as a word's high half.
    Bytes odd = volumeOf({}).bytes;
    vq::put16(odd, 48, 71);
    vq::put16(odd, 50, 0);
    vq::u16 sum = 0;
    for (std::size_t i = 0; i < 72; i += 2) sum = static_cast<vq::u16>(sum + vq::le16(odd, i));
    vq::put16(odd, 50, static_cast<vq::u16>(0 - sum));
    EXPECT_TRUE(vq::volumeHeaderValid(odd));
    EXPECT_FALSE(vq::volumeHeaderValid(std::span<const vq::u8>(odd).first(71)));
    // A header length past the buffer is invalid, not read.
    vq::put16(odd, 48, 0xFFFF);
    EXPECT_FALSE(vq::volumeHeaderValid(std::span<const vq::u8>(odd).first(0x100)));
}

// A header length below the header's fixed part (56 bytes, up to the block
// map) is no header, even where its few words sum to 0; over an image, the
// scan and the record search's memo of walks agree on it.
TEST(VolumeHeader, ALengthShorterThanTheFixedPartIsInvalidWhateverItSumsTo) {
    for (const vq::u16 stated : {vq::u16{0}, vq::u16{2}, vq::u16{52}, vq::u16{55}, vq::u16{56}}) {
        SCOPED_TRACE(stated);
        Bytes volume = volumeOf({checkedFile(1, Bytes(40, 0x11))}).bytes;
        vq::put16(volume, 48, stated);
        // The covered words made to sum to 0 where the checksum is among them;
        // below that, the first word is.
        vq::put16(volume, stated >= 52 ? 50 : 0, 0);
        vq::u16 sum = 0;
        for (std::size_t i = 0; i < stated; i += 2) sum = static_cast<vq::u16>(sum + vq::le16(volume, i));
        if (stated != 0) vq::put16(volume, stated >= 52 ? 50 : 0, static_cast<vq::u16>(0 - sum));
        const bool valid = stated >= 56;
        EXPECT_EQ(vq::volumeHeaderValid(volume), valid);
        Bytes image(0x1000 + volume.size(), 0xFF);
        std::copy(volume.begin(), volume.end(), image.begin() + 0x1000);
        vq::WalkMemo memo{image};
        EXPECT_EQ(vq::rememberedVolumeValid(memo, 0x1000), vq::imageVolumeValid(std::span<const vq::u8>(image).subspan(0x1000)));
        EXPECT_FALSE(vq::imageVolumesValid(image) && !valid);
    }
}

TEST(ImageScan, VolumesAreSeenOnlyWhereTheSixteenByteStepsMeetThem) {
    // A broken volume makes the scan's verdict show whether it was seen.
    vkit::BuiltVolume broken = volumeOf({checkedFile(1, Bytes(40, 0x11))});
    broken.bytes[broken.fileOffsets[0] + 30] ^= 0x01;
    for (const auto& [offset, seen] : {std::pair{0u, true}, {16u, true}, {8u, false}, {0x1000u, true}}) {
        Bytes image(0x3000, 0xFF);
        vtest::place(image, offset, broken.bytes);
        EXPECT_EQ(vq::imageVolumesValid(image), !seen) << "volume at " << offset;
    }
    EXPECT_TRUE(vq::imageVolumesValid(Bytes(0x2000, 0xFF))) << "no volume at all";
    EXPECT_TRUE(vq::imageVolumesValid(Bytes{})) << "empty image";
}

TEST(ImageScan, GoesOnFromEachVolumesEnd) {
    const vkit::BuiltVolume good = volumeOf({checkedFile(1, Bytes(40, 0x11))});
    vkit::BuiltVolume broken = good;
    broken.bytes[broken.fileOffsets[0] + 30] ^= 0x01;

    Bytes image(0x3000, 0xFF);
    vtest::place(image, 0, good.bytes);
    vtest::place(image, 0x1000, broken.bytes);
    EXPECT_FALSE(vq::imageVolumesValid(image)) << "second volume right behind the first";

    // A broken volume inside the first volume's length is never looked at.
    Bytes inside(0x3000, 0xFF);
    Bytes longer = good.bytes;
    vtest::setVolumeLength(longer, 0x2000);
    vtest::place(inside, 0, longer);
    vtest::place(inside, 0x1000, broken.bytes);
    EXPECT_TRUE(vq::imageVolumesValid(inside));

    // A volume of length 0 does not stall the scan: it steps on by 16.
    Bytes stalled(0x3000, 0xFF);
    Bytes empty = good.bytes;
    vtest::setVolumeLength(empty, 0);
    vtest::place(stalled, 0, Bytes(empty.begin(), empty.begin() + vkit::volumeHeaderSize));
    vtest::place(stalled, 0x100, broken.bytes);
    EXPECT_FALSE(vq::imageVolumesValid(stalled));
}

TEST(ImageScan, AVolumeStatingMoreThanIsLeftOfTheImageFailsIt) {
    // The list ends long before the cut; only the stated length is wrong.
    const vkit::BuiltVolume good = volumeOf({checkedFile(1, Bytes(40, 0x11))});
    for (const auto& [length, valid] : {std::pair{0x2000ull, true}, {0x2001ull, false}, {0x100000000ull, false}}) {
        Bytes image(0x3000, 0xFF);
        Bytes longer = good.bytes;
        vtest::setVolumeLength(longer, length);
        vtest::place(image, 0x1000, longer);
        EXPECT_EQ(vq::imageVolumesValid(image), valid) << std::hex << "length " << length;
    }
}

TEST(ImageScan, AStretchedMainVolumeNoLongerHidesABrokenBootVolume) {
    // The default board's BIOS part: a checked file in the boot volume is
    // broken, which alone fails the image. Stretching the main volume over the
    // rest of the file must not hide it.
    Bytes bios = vkit::buildBios(vkit::defaultBoard());
    const std::span<const vq::u8> boot = std::span<const vq::u8>(bios).subspan(0x700000);
    const auto oa3 = vq::findFileByGuid(boot, nameBytes(vkit::oa3FileName));
    ASSERT_TRUE(oa3);
    ASSERT_EQ(boot[*oa3 + 19] & 0x40, 0x40);
    bios[0x700000 + *oa3 + 30] ^= 0x01;
    EXPECT_FALSE(vq::imageVolumesValid(bios));

    Bytes header(bios.begin() + 0x80000, bios.begin() + 0x80000 + vkit::volumeHeaderSize);
    vtest::setVolumeLength(header, 0x10000000);
    vtest::place(bios, 0x80000, header);
    EXPECT_FALSE(vq::imageVolumesValid(bios));
}

TEST(FixFileChecksum, WritesTheDataChecksumOrTheFixedValue) {
    // Data bytes summing to 0x37.
    const Bytes data{0x10, 0x20, 0x07};
    Bytes checked = vkit::fileBytes(checkedFile(1, data));
    checked[17] = 0;
    vq::fixFileChecksum(checked);
    EXPECT_EQ(checked[17], 0xC9);
    EXPECT_TRUE(vq::fileDataValid(checked));

    Bytes plain = vkit::fileBytes(plainFile(1, data));
    plain[17] = 0x00;
    vq::fixFileChecksum(plain);
    EXPECT_EQ(plain[17], 0xAA);

    // Only the file checksum byte changes.
    Bytes changed = vkit::fileBytes(checkedFile(1, data));
    const Bytes before = changed;
    changed[25] = 0x99;
    vq::fixFileChecksum(changed);
    for (std::size_t i = 0; i < changed.size(); ++i) {
        if (i != 17 && i != 25) {
            EXPECT_EQ(changed[i], before[i]) << "byte " << i;
        }
    }
    EXPECT_TRUE(vq::fileValid(changed));

    // A file whose size runs past its buffer is left alone.
    Bytes cut = vkit::fileBytes(checkedFile(1, Bytes(64, 0x01)));
    cut.resize(40);
    cut[17] = 0x42;
    vq::fixFileChecksum(cut);
    EXPECT_EQ(cut[17], 0x42);
    EXPECT_FALSE(vq::fileDataValid(cut));
}

TEST(FileData, SizesUpToTheHeaderTestOnlyTheChecksumByte) {
    Bytes file = vkit::fileBytes(plainFile(1, {}));
    file[17] = 0;
    EXPECT_TRUE(vq::fileDataValid(file));
    file[17] = 0xAA;
    EXPECT_FALSE(vq::fileDataValid(file));
}

TEST(FindFileByGuid, TakesTheFirstMatchWhateverItsChecksums) {
    vkit::BuiltVolume volume =
        volumeOf({plainFile(1, Bytes(8, 1)), checkedFile(2, Bytes(8, 2)), checkedFile(2, Bytes(8, 3))});
    volume.bytes[volume.fileOffsets[1] + 16] ^= 0x55;  // header checksum wrong
    volume.bytes[volume.fileOffsets[1] + 17] ^= 0x55;  // data checksum wrong
    EXPECT_EQ(vq::findFileByGuid(volume.bytes, nameBytes(testName(2))), volume.fileOffsets[1]);
    EXPECT_EQ(vq::findFileByGuid(volume.bytes, nameBytes(testName(1))), volume.fileOffsets[0]);
    EXPECT_EQ(vq::findFileByGuid(volume.bytes, nameBytes(testName(9))), std::nullopt);
    // Behind erased space nothing is found.
    volume.bytes[volume.fileOffsets[1] + 20] = volume.bytes[volume.fileOffsets[1] + 21] =
        volume.bytes[volume.fileOffsets[1] + 22] = 0xFF;
    EXPECT_EQ(vq::findFileByGuid(volume.bytes, nameBytes(testName(2))), std::nullopt);
}

}  // namespace
