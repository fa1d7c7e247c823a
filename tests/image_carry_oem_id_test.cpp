// carryOemId and findFid: the OEM data of the flash's identity record go
// into the image's, under the OEM identity rules.
#include <gtest/gtest.h>

#include "core/flash_state.hpp"
#include "image/carry_over.hpp"
#include "image/ffs_file.hpp"
#include "image/fid_record.hpp"
#include "tests/image_carry_fixture.hpp"
#include "tests/image_fixtures.hpp"

namespace {

using vtest::Bytes;
using vkit::CarryParts;

// The refusal lines the step writes to the screen. They are matched as substrings, so the three
// leading spaces must match too.
constexpr const char* unreadableImage = "   !!! Not able to Read BIOS File Successfully !!!";
constexpr const char* unreadableRom = "   !!! Not able to Read ROM Data Successfully !!!";
constexpr const char* oemMismatch = "   !!! OEMID Mismatch !!!";
constexpr const char* utilityOutdatedLine = "   The current Flash Utility is outdated.";

TEST(FindFid, TakesTheFirstTagBehindAValidFileHeader) {
    const vkit::Fid fid{.oemData = Bytes(4, 0x77)};
    // A stray "$FID" in another file's data comes first; its "header" 44 bytes before it is not valid.
    Bytes stray(64, 0x11);
    // copy_n copies just the four tag characters, without the terminating null, into bytes 50 to
    // 53 of the stray file's 64-byte body.
    std::copy_n("$FID", 4, stray.begin() + 50);
    // The stray file comes first, so a search that walks the volume in order meets its tag before
    // the real record's.
    const vkit::BuiltVolume volume = vtest::volumeOf({vtest::plainFile(1, stray), vkit::fidFile(fid)});
    const auto tag = vq::findFid(volume.bytes);
    ASSERT_TRUE(tag);
    // The tag must sit at the second file's offset plus the record's fixed offset in its file,
    // which shows the stray tag was passed over.
    EXPECT_EQ(*tag, volume.fileOffsets[1] + vq::FidRecord::offsetInFile);
    const auto record = vq::FidRecord::at(volume.bytes, *tag);
    ASSERT_TRUE(record);
    // The test expects version 4 from a Fid that sets nothing but its OEM data.
    EXPECT_EQ(record->version(), 4);
    EXPECT_EQ(record->oemDataLength(), 4u);
    ASSERT_TRUE(record->oemData());
    EXPECT_EQ(Bytes(record->oemData()->begin(), record->oemData()->end()), Bytes(4, 0x77));
}

TEST(FindFid, StaysInsideTheVolumeAndItsBuffer) {
    const vkit::BuiltVolume volume = vtest::volumeOf({vkit::fidFile({})});
    const std::size_t tag = volume.fileOffsets[0] + vq::FidRecord::offsetInFile;
    // Beyond the volume's stated length the tag is not searched.
    Bytes shortVolume = volume.bytes;
    // The stated length now ends exactly where the tag starts. setVolumeLength also fixes the
    // header checksum, so the length is the only thing that changed.
    vtest::setVolumeLength(shortVolume, tag);
    EXPECT_FALSE(vq::findFid(shortVolume));
    // A buffer cut inside the record still finds the tag, but no record.
    const std::span<const vq::u8> cut = std::span<const vq::u8>(volume.bytes).first(tag + 20);
    ASSERT_TRUE(vq::findFid(cut));
    EXPECT_FALSE(vq::FidRecord::at(cut, tag));
    // OEM data that run past the file are not handed out.
    Bytes longData = volume.bytes;
    // The record claims 17 bytes of OEM data. The header still parses, but oemData() comes back
    // empty.
    vq::put32(longData, tag + vq::FidRecord::oemDataLengthOffset, 17);
    ASSERT_TRUE(vq::FidRecord::at(longData, tag));
    EXPECT_FALSE(vq::FidRecord::at(longData, tag)->oemData());
}

// The image with the flash's OEM data in its identity record.
Bytes carriedImage(const CarryParts& flash, CarryParts image) {
    // The expected result is built by the kit: the image's own parts with the flash's OEM data put
    // in. Any other difference from the step's output fails the comparison.
    image.fid->oemData = flash.fid->oemData;
    return vkit::buildCarryBios(image);
}

// bend edits the parts before they are built. extraFlags goes to the run's CarrySetup.
struct Case {
    const char* name;
    std::function<void(CarryParts& flash, CarryParts& image)> bend;
    vq::u8 extraFlags = 0;
};

class CarryOemId : public testing::TestWithParam<Case> {};

TEST_P(CarryOemId, CarriesTheOemData) {
    CarryParts flash = vkit::carryFlashParts();
    CarryParts image = vkit::carryImageParts();
    GetParam().bend(flash, image);
    const vtest::CarryRun run = vtest::runCarry(vkit::buildCarryFlash(flash), vkit::buildCarryBios(image),
                                                vq::carryOemId, {.extraFlags = GetParam().extraFlags});
    ASSERT_EQ(run.result.exitCode, 0) << run.screen;
    // The file has no checksum attribute: its checksum byte is 0xAA, as the kit writes it.
    EXPECT_EQ(run.image, carriedImage(flash, image));
    // The step only writes the image buffer; the chip stays as it was.
    EXPECT_EQ(run.flashAfter, run.flashBefore);
}

// Test names come from each case's name, so every name must be unique and a valid identifier.
INSTANTIATE_TEST_SUITE_P(
    Cases, CarryOemId,
    testing::Values(
        Case{"WhenTheOemIdentityMatches", [](CarryParts&, CarryParts&) {}},
        Case{"FromAnOlderFlashRecordIntoAVersion4One", [](CarryParts& f, CarryParts&) { f.fid->version = 2; }},
        Case{"IntoANewerImageRecord", [](CarryParts&, CarryParts& i) { i.fid->version = 5; }},
        Case{"OfAnotherOemWithNoOemId", [](CarryParts&, CarryParts& i) { i.fid->oemId = "OTHERS"; }, vq::extraNoOemId},
        Case{"OfAnotherOemWhenBothRecordsAre3K62TW2S",
             [](CarryParts& f, CarryParts& i) {
                 // With both records carrying this biosId, an image whose OEM table id differs is
                 // still accepted.
                 f.bdr.biosId = "3K62TW2S";
                 i.bdr.biosId = "3K62TW2S";
                 i.fid->oemTableId = "OTHERTBL";
             }},
        Case{"OfNoLengthAtAll",
             [](CarryParts& f, CarryParts& i) {
                 // Both sides empty: carrying zero bytes still succeeds.
                 f.fid->oemData.clear();
                 i.fid->oemData.clear();
             }}),
    [](const testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

// Because the expected image comes from the same parts, the checksum the step writes after
// carrying must equal the one the kit computes.
TEST(CarryOemIdChecksum, AFileWithTheAttributeGetsARightChecksum) {
    const CarryParts flash = vkit::carryFlashParts();
    CarryParts image = vkit::carryImageParts();
    image.fidChecksummed = true;
    const vtest::CarryRun run = vtest::runCarry(vkit::buildCarryFlash(flash), vkit::buildCarryBios(image), vq::carryOemId);
    ASSERT_EQ(run.result.exitCode, 0) << run.screen;
    EXPECT_EQ(run.image, carriedImage(flash, image));
}

// With no identity record in the flash, the step must leave the image exactly as it was and still
// exit with 0.
TEST(CarryOemIdChecksum, NothingHappensWithoutAnIdentityRecordInTheFlash) {
    CarryParts flash = vkit::carryFlashParts();
    flash.fid.reset();
    CarryParts image = vkit::carryImageParts();
    image.fid.reset();  // and the image need not have one either
    const Bytes imageBytes = vkit::buildCarryBios(image);
    const vtest::CarryRun run = vtest::runCarry(vkit::buildCarryFlash(flash), imageBytes, vq::carryOemId);
    ASSERT_EQ(run.result.exitCode, 0) << run.screen;
    EXPECT_EQ(run.image, imageBytes);
}

// A case's bend shapes the parts and its patch bends the built bytes afterwards. line is the
// screen text the refusal must print.
struct Refusal {
    const char* name;
    std::function<void(CarryParts& flash, CarryParts& image)> bend;
    const char* line;
    // Changes to the built bytes, where the kit would not build the fault.
    std::function<void(Bytes& flash, Bytes& image)> patch = [](Bytes&, Bytes&) {};
};

// Makes the identity record in `built` state `length` bytes of OEM data.
void claimOemData(Bytes& built, vq::u32 length) {
    // Searches only the last carryBiosSize bytes of built, where the BIOS part lies. It then adds
    // that part's start back, so the length is written at the absolute tag offset plus the length
    // field's offset. The same call therefore works on both a flash and an image.
    vq::put32(built, *vq::findFid(std::span<const vq::u8>(built).subspan(built.size() - vkit::carryBiosSize)) +
                         built.size() - vkit::carryBiosSize + vq::FidRecord::oemDataLengthOffset,
              length);
}

class CarryOemIdRefuses : public testing::TestWithParam<Refusal> {};

// Every refusal must end as a normal exit with code 1, print its line, and leave the chip
// unchanged.
TEST_P(CarryOemIdRefuses, WithExitCodeOneAndTheFlashUntouched) {
    CarryParts flash = vkit::carryFlashParts();
    CarryParts image = vkit::carryImageParts();
    GetParam().bend(flash, image);
    Bytes flashBytes = vkit::buildCarryFlash(flash);
    Bytes imageBytes = vkit::buildCarryBios(image);
    // The patch runs after the build, so it can state lengths the kit would not write.
    GetParam().patch(flashBytes, imageBytes);
    const vtest::CarryRun run = vtest::runCarry(flashBytes, imageBytes, vq::carryOemId);
    EXPECT_EQ(run.result.outcome, vsim::Outcome::exit);
    EXPECT_EQ(run.result.exitCode, 1);
    EXPECT_NE(run.screen.find(GetParam().line), std::string::npos) << run.screen;
    EXPECT_EQ(run.flashAfter, run.flashBefore);
}

// In the two "run past their file" cases, the other side is resized to 17 bytes so the lengths
// agree. Without that, the length check would refuse first with the outdated-utility line.
INSTANTIATE_TEST_SUITE_P(
    Cases, CarryOemIdRefuses,
    testing::Values(
        Refusal{"AnImageWithoutIdentityRecord", [](CarryParts&, CarryParts& i) { i.fid.reset(); }, unreadableImage},
        Refusal{"AnImageRecordOfVersion3", [](CarryParts&, CarryParts& i) { i.fid->version = 3; }, unreadableImage},
        Refusal{"OemDataOfAnotherLength", [](CarryParts&, CarryParts& i) { i.fid->oemData.resize(17); },
                utilityOutdatedLine},
        Refusal{"AnotherOemId", [](CarryParts&, CarryParts& i) { i.fid->oemId = "OTHERS"; }, oemMismatch},
        Refusal{"AnotherOemTableId", [](CarryParts&, CarryParts& i) { i.fid->oemTableId = "VQBOARD2"; },
                oemMismatch},
        Refusal{"AnotherOemWhenOnlyTheImageIs3K62TW2S",
                [](CarryParts&, CarryParts& i) {
                    // Here only the image has this biosId, unlike the accepted case where both
                    // records have it, so the OEM id mismatch is refused.
                    i.bdr.biosId = "3K62TW2S";
                    i.fid->oemId = "OTHERS";
                },
                oemMismatch},
        Refusal{"FlashOemDataThatRunPastTheirFile",
                // Both records state 17 bytes; the flash's file holds 16.
                [](CarryParts&, CarryParts& i) { i.fid->oemData.resize(17); }, unreadableRom,
                [](Bytes& flash, Bytes&) { claimOemData(flash, 17); }},
        Refusal{"ImageOemDataThatRunPastTheirFile",
                // Both records state 17 bytes; the image's file holds 16.
                [](CarryParts& f, CarryParts&) { f.fid->oemData.resize(17); }, unreadableImage,
                [](Bytes&, Bytes& image) { claimOemData(image, 17); }}),
    [](const testing::TestParamInfo<Refusal>& info) { return std::string(info.param.name); });

}  // namespace
