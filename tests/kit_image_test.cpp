// The kit's images: what the default board's flash holds, read back with the
// program's own checks, and the mistakes the kit refuses to build.
#include <gtest/gtest.h>

#include <functional>

#include "core/bytes.hpp"
#include "image/bdr_locate.hpp"
#include "image/bdr_record.hpp"
#include "image/ffs_file.hpp"
#include "image/firmware_volume.hpp"
#include "kit/default_board.hpp"
#include "tests/image_fixtures.hpp"

namespace {

using vtest::Bytes;
using vq::u32;

// The BIOS fills the upper 8 MiB of the 16 MiB flash. The boot volume lies 0x700000 into it, at
// 0xF00000.
constexpr std::size_t biosStart = 0x800000;
constexpr std::size_t bootVolume = biosStart + 0x700000;

// Builds the default flash once for the whole suite and shares it read-only between tests. at()
// gives a view from an offset to the flash's end.
class DefaultBoardFlash : public testing::Test {
protected:
    static void SetUpTestSuite() { flash_ = new Bytes(vkit::defaultBoardFlash()); }
    static void TearDownTestSuite() { delete flash_; }
    static const Bytes& flash() { return *flash_; }
    static std::span<const vq::u8> at(std::size_t offset) { return std::span<const vq::u8>(*flash_).subspan(offset); }

private:
    // Stays null outside the suite's setup and teardown; flash() and at() assume setup has run.
    static inline Bytes* flash_ = nullptr;
};

TEST_F(DefaultBoardFlash, IsAWholeImageWhoseVolumesAllPass) {
    ASSERT_EQ(flash().size(), 0x1000000u);
    EXPECT_TRUE(vq::imageVolumesValid(flash()));
    // The three volume starts are the BIOS start, the main volume 0x80000 in, and the boot volume.
    for (const std::size_t volume : {biosStart, biosStart + 0x80000, bootVolume}) {
        EXPECT_TRUE(vq::hasVolumeSignature(at(volume))) << std::hex << volume;
        EXPECT_TRUE(vq::volumeValid(at(volume))) << std::hex << volume;
    }
    // The flash's BIOS area must equal an independently built BIOS byte for byte.
    const Bytes bios = vkit::buildBios(vkit::defaultBoard());
    ASSERT_EQ(bios.size(), 0x800000u);
    EXPECT_TRUE(std::equal(bios.begin(), bios.end(), flash().begin() + biosStart));
}

TEST_F(DefaultBoardFlash, FilesCarryTheirChecksumsAsTheirAttributeSays) {
    // The main volume's code file has the attribute, the microcode file has not.
    const std::span<const vq::u8> main = at(biosStart + 0x80000);
    const auto code = vq::findFileByGuid(main, vtest::nameBytes(vkit::mainCodeFileName));
    const auto microcode = vq::findFileByGuid(main, vtest::nameBytes(vkit::microcodeFileName));
    ASSERT_TRUE(code && microcode);
    // Bit 0x40 of byte 19 marks a file whose data is checksummed. The microcode file lacks it and
    // must carry the fixed 0xAA at byte 17.
    EXPECT_EQ(main[*code + 19] & 0x40, 0x40);
    EXPECT_TRUE(vq::fileValid(main.subspan(*code)));
    EXPECT_EQ(main[*microcode + 19] & 0x40, 0);
    EXPECT_TRUE(vq::fileHeaderValid(main.subspan(*microcode)));
    EXPECT_EQ(main[*microcode + 17], 0xAA);
}

TEST_F(DefaultBoardFlash, TheRecordStatesTheBoardsSizesAndNamesItsAreas) {
    const vq::FileBdrPlace place = vq::locateFileBdr(flash());
    ASSERT_EQ(place.found, vq::BdrFound::inBdrFile);
    EXPECT_EQ(place.volume, bootVolume);
    const vq::BdrRecord record = *vq::BdrRecord::at(at(place.record));
    EXPECT_EQ(record.romSize(), 0x1000000u);
    EXPECT_EQ(record.biosSize(), 0x800000u);
    EXPECT_EQ(record.blockSize(), 0x10000u);
    EXPECT_EQ(record.smiCommand(), 0x91);
    EXPECT_EQ(record.regionTableValid(), 1);

    const vkit::BoardParts parts = vkit::defaultBoardParts();
    const auto carries = record.carryTable();
    ASSERT_TRUE(carries);
    ASSERT_EQ(record.carryCount(), 2);
    for (std::size_t i = 0; i < 2; ++i) {
        // Entry 0 names the DMI area and entry 1 the OA3 area. Each area's bytes are compared from
        // 28 bytes into the named file of the boot volume.
        const vq::CarryEntry entry = vq::CarryEntry::in(*carries, i);
        const auto file = vq::findFileByGuid(at(bootVolume), entry.areaGuid());
        ASSERT_TRUE(file) << "entry " << i;
        const Bytes& expected = i == 0 ? parts.dmi : parts.oa3;
        ASSERT_EQ(entry.areaLength(), expected.size());
        const auto area = at(bootVolume + *file + 28).first(expected.size());
        EXPECT_TRUE(std::equal(area.begin(), area.end(), expected.begin())) << "entry " << i;
    }
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(vq::CarryEntry::in(*carries, 0).areaTag().data()), 4), "imd$");
}

TEST_F(DefaultBoardFlash, TheIdentityRecordLies44BytesIntoItsFile) {
    const auto file = vq::findFileByGuid(at(bootVolume), vtest::nameBytes(vkit::fidFileName));
    ASSERT_TRUE(file);
    const auto fid = at(bootVolume + *file);
    EXPECT_TRUE(vq::fileHeaderValid(fid));
    ASSERT_TRUE(vq::hasTag(fid, 44, "$FID"));
    EXPECT_EQ(fid[44 + 4], 4);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(fid.data() + 44 + 53), 6), "VELQRD");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(fid.data() + 44 + 59), 8), "VQBOARD1");
    EXPECT_EQ(vq::le32(fid, 44 + 67), 16u);
}

TEST_F(DefaultBoardFlash, TheDescriptorNamesTheRegionsBelowTheBios) {
    EXPECT_EQ(vq::le32(flash(), 16), 0x0FF0A55Au);
    // The region entries start at the section byte × 16. Each holds 13-bit base and limit fields
    // counted in 4 KiB blocks. A limit field of 0xFFF gives (0xFFF + 1) × 0x1000 − 1 = 0xFFFFFF.
    const std::size_t regions = std::size_t{flash()[22]} * 16;
    auto base = [&](int index) { return std::size_t{vq::le16(flash(), regions + 4 * index) & 0x1FFFu} * 0x1000; };
    auto limit = [&](int index) { return (std::size_t{vq::le16(flash(), regions + 4 * index + 2) & 0x1FFFu} + 1) * 0x1000 - 1; };
    EXPECT_EQ(base(1), biosStart);
    EXPECT_EQ(limit(1), 0xFFFFFFu);
    // The ME region starts with its partition table, whose first version word is 11.
    EXPECT_TRUE(vq::hasTag(flash(), base(2) + 16, "$FPT"));
    EXPECT_EQ(vq::le16(flash(), base(2) + 16 + 24), 11);
    // The partition table must sit within the first 8 KiB, since the region policy reads only that
    // much of the flash.
    EXPECT_LE(base(2) + 16, 8192u) << "within the first 8 KiB, where the region policy reads the flash";
    // The GbE region holds the MAC address first.
    EXPECT_EQ(limit(3) + 1 - base(3), 0x2000u);
    const vkit::Descriptor descriptor;
    EXPECT_TRUE(std::equal(descriptor.mac.begin(), descriptor.mac.end(), flash().begin() + static_cast<long>(base(3))));
    // Unused regions are marked so.
    EXPECT_EQ(vq::le32(flash(), regions + 4 * 4), 0x00007FFFu);
}

TEST(KitFiles, ChecksumAttributeDecidesTheDataChecksum) {
    const Bytes body{1, 2, 3, 4, 5};
    const Bytes checked = vkit::fileBytes(vtest::checkedFile(1, body));
    const Bytes plain = vkit::fileBytes(vtest::plainFile(1, body));
    EXPECT_TRUE(vq::fileValid(checked));
    // The data sum to 1 + 2 + 3 + 4 + 5 = 15, so the checksum byte is 0 − 15 = 0xF1, bringing the
    // total to zero.
    EXPECT_EQ(checked[17], static_cast<vq::u8>(0 - 15));
    EXPECT_TRUE(vq::fileHeaderValid(plain));
    EXPECT_EQ(plain[17], 0xAA);
    EXPECT_EQ(plain[23], 0xF8) << "data valid, under erase polarity 1";
}

TEST(KitGuid, TextAndMemoryLayoutAgree) {
    const vkit::Guid guid = vkit::Guid::parse("56e14f88-234b-4c34-b204-299670447247");
    // The text comes back in upper case. The first field is stored little-endian, so bytes[0] is
    // 0x88. The fourth group keeps its order, so bytes[8] is 0xB2.
    EXPECT_EQ(guid.text(), "56E14F88-234B-4C34-B204-299670447247");
    EXPECT_EQ(guid.bytes[0], 0x88);
    EXPECT_EQ(guid.bytes[8], 0xB2);
    // The bad inputs are one digit short, one with a non-hex character, and one with a wrong
    // separator. Each must throw.
    for (const char* bad : {"56E14F88-234B-4C34-B204-29967044724", "56E14F88-234B-4C34-B204-29967044724G",
                            "56E14F88+234B-4C34-B204-299670447247"})
        EXPECT_THROW(vkit::Guid::parse(bad), std::invalid_argument) << bad;
}

TEST(KitRefuses, ImagesItCannotBuildRight) {
    // Each lambda must throw invalid_argument. A build that succeeds, or throws anything else,
    // fails the test.
    const std::vector<std::pair<const char*, std::function<void()>>> cases = {
        {"file larger than its volume",
         [] { vtest::volumeOf({vtest::plainFile(1, Bytes(0x1000, 0))}); }},
        {"volume length not whole blocks", [] { vkit::buildVolume({.length = 0x1800}); }},
        {"top file that leaves a gap too small for a pad file",
         [] {
             // The first file's size leaves 0x1000 − 72 − 40 − (the file's own size) = 8 bytes of
             // gap before the 40-byte top file. That is too little for a 24-byte pad file header.
             vkit::buildVolume({.length = 0x1000,
                                .files = {vtest::plainFile(1, Bytes(0x1000 - 72 - 24 - 40 - 8, 0))},
                                .topFile = vtest::plainFile(2, Bytes(16, 0))});
         }},
        {"BIOS identifier of 7 characters",
         [] {
             vkit::Bdr bdr;
             // Seven characters, which the kit must refuse.
             bdr.biosId = "SHORTID";
             vkit::bdrRecord(bdr);
         }},
        {"region outside the flash",
         [] {
             vkit::Flash flash = vkit::defaultBoard();
             vkit::Bdr bdr;
             bdr.regions = {{0x00001000, 0x1000, 1}};
             flash.volumes.push_back({0x10000, {.length = 0x1000, .files = {vkit::bdrFile(bdr)}}});
             vkit::buildFlash(flash);
         }},
        {"region over the header of a checksummed record file",
         [] {
             vkit::Flash flash{.descriptor = std::nullopt};
             vkit::Bdr bdr;
             bdr.regions = {{vkit::biosAddress(flash, 0), 0x1000, 1}};
             vkit::File file = vkit::bdrFile(bdr);
             file.checksummed = true;
             flash.volumes = {{0, {.length = 0x1000, .files = {file}}}};
             vkit::buildFlash(flash);
         }},
        {"descriptor region not on 4 KiB boundaries",
         [] {
             vkit::Flash flash = vkit::defaultBoard();
             // 0x7FF7FF does not end a 4 KiB block, since block ends end in 0xFFF.
             flash.descriptor->gbe.limit = 0x7FF7FF;
             vkit::buildFlash(flash);
         }},
        {"volume past the flash's end",
         [] {
             vkit::Flash flash{.descriptor = std::nullopt};
             // 0x7FF000 + 0x2000 = 0x801000, which must run past the end of this flash.
             flash.volumes = {{0x7FF000, {.length = 0x2000}}};
             vkit::buildFlash(flash);
         }},
    };
    for (const auto& [what, build] : cases) EXPECT_THROW(build(), std::invalid_argument) << what;
}

TEST(KitBuilds, ARecordFileWithTheAttributeOutsideItsRegionsIsSealedRight) {
    vkit::Flash flash{.descriptor = std::nullopt};
    vkit::Bdr bdr;
    // The region points into the second volume, at 0x10000, so the checksummed record file lies
    // outside every region it names.
    bdr.regions = {{vkit::biosAddress(flash, 0x10000), 0x1000, 1}};
    vkit::File file = vkit::bdrFile(bdr);
    file.checksummed = true;
    flash.volumes = {{0, {.length = 0x1000, .files = {file}}}, {0x10000, {.length = 0x1000}}};
    const Bytes bytes = vkit::buildFlash(flash);
    const std::span<const vq::u8> volume = std::span<const vq::u8>(bytes).subspan(flash.size - flash.biosSize);
    EXPECT_TRUE(vq::volumeValid(volume));
    // The record's data starts 28 bytes into the first file, right behind the volume header. The
    // word 12 bytes into its region table must be nonzero once the kit has sealed the file.
    EXPECT_NE(vq::le32(volume, vkit::volumeHeaderSize + 28 + vkit::bdrRegionTableAt + 12), 0u);
}

}  // namespace
