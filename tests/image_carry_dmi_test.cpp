// carryDmi: the record's board data and the listed areas go from the flash
// into the image, and nothing else in the image changes.
#include <gtest/gtest.h>

#include "core/flash_state.hpp"
#include "image/carry_over.hpp"
#include "image/ffs_file.hpp"
#include "tests/image_carry_fixture.hpp"

namespace {

using vtest::Bytes;
using vkit::CarryParts;

// The line that both format refusals expect.
constexpr const char* utilityOutdatedLine = "   The current Flash Utility is outdated.";

// Returns the first entry in the record's carry list that names the file, by reference so that
// cases edit the list in place. It throws when no entry matches, so a case that names a missing
// entry fails instead of editing nothing.
vkit::Carry& entry(CarryParts& parts, const vkit::Guid& file) {
    for (vkit::Carry& carry : parts.bdr.carries)
        if (carry.file == file) return carry;
    throw std::invalid_argument("no entry");
}

// The same lookup over the image's files; with two files of one name, the first wins.
vkit::File& fileOf(CarryParts& parts, const vkit::Guid& name) {
    for (vkit::File& file : parts.files)
        if (file.name == name) return file;
    throw std::invalid_argument("no file");
}

// Replaces the file's whole body with one raw section that holds the data.
void setArea(CarryParts& parts, const vkit::Guid& file, const Bytes& data) { fileOf(parts, file).body = vkit::rawSection(data); }

// Removes every file of that name; removing none is not an error.
void removeFile(CarryParts& parts, const vkit::Guid& name) {
    std::erase_if(parts.files, [&](const vkit::File& file) { return file.name == name; });
}

// The image as the kit would build it with the flash's values in place:
// files with the checksum attribute get a right checksum, the others keep
// the fixed 0xAA the kit writes, as the utility leaves them.
struct Case {
    const char* name;
    // Edits the flash, the image and the expected image together, so each case states both its
    // input and its outcome.
    std::function<void(CarryParts& flash, CarryParts& image, CarryParts& expected)> bend;
    // Option bits placed in the flash state before the run; zero means none.
    vq::u8 optionFlags = 0;
};

class CarryDmi : public testing::TestWithParam<Case> {};

// The expected image starts as the kit's image with the flash's board data, which moves in every
// case, and each case edits it from there.
TEST_P(CarryDmi, TheImageHoldsExactlyWhatWasCarried) {
    CarryParts flash = vkit::carryFlashParts();
    CarryParts image = vkit::carryImageParts();
    CarryParts expected = vkit::carryImageParts();
    expected.bdr.boardData = flash.bdr.boardData;
    GetParam().bend(flash, image, expected);

    // The image is built as the BIOS part only, and the expected image is built the same way, so
    // the whole buffers can be compared.
    const Bytes imageBytes = vkit::buildCarryBios(image);
    const vtest::CarryRun run = vtest::runCarry(vkit::buildCarryFlash(flash), imageBytes, vq::carryDmi,
                                                {.optionFlags = GetParam().optionFlags});
    ASSERT_EQ(run.result.exitCode, 0) << run.screen;
    EXPECT_EQ(run.image, vkit::buildCarryBios(expected));
    EXPECT_EQ(run.flashAfter, run.flashBefore);
}

// The expected result when all three listed areas carry: each file holds the flash's area.
void carryAll(CarryParts&, CarryParts&, CarryParts& expected) {
    for (const vkit::Guid& file : {vkit::dmiFileName, vkit::oa3FileName, vkit::assetTagFileName})
        setArea(expected, file, vkit::carryFlashArea(file));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CarryDmi,
    testing::Values(
        Case{"EveryListedAreaAndTheBoardData", carryAll},
        Case{"ClearDmiKeepsTheImagesDmiOnly",
             [](CarryParts& f, CarryParts& i, CarryParts& e) {
                 carryAll(f, i, e);
                 // optionClearDmi holds back only the DMI area; the other two areas still carry.
                 setArea(e, vkit::dmiFileName, vkit::carryImageArea(vkit::dmiFileName));
             },
             vq::optionClearDmi},
        Case{"ALongerImageEntryTakesOnlyTheFlashsLength",
             [](CarryParts& f, CarryParts& i, CarryParts& e) {
                 carryAll(f, i, e);
                 // The image's DMI area is 0x20 bytes longer than the flash's.
                 Bytes longer = vkit::carryImageArea(vkit::dmiFileName);
                 // The extra 0x20 bytes are 0x3C in both the image and the expected image, so only
                 // the first 0x40 bytes, the flash's length, are replaced.
                 longer.resize(0x60, 0x3C);
                 entry(i, vkit::dmiFileName).length = 0x60;
                 setArea(i, vkit::dmiFileName, longer);
                 entry(e, vkit::dmiFileName).length = 0x60;
                 Bytes carried = vkit::carryFlashArea(vkit::dmiFileName);
                 carried.resize(0x60, 0x3C);
                 setArea(e, vkit::dmiFileName, carried);
             }},
        Case{"AShorterImageEntryReceivesNothing",
             [](CarryParts& f, CarryParts& i, CarryParts& e) {
                 carryAll(f, i, e);
                 // 0x1F is shorter than the flash's entry, so the image's area stays as it was.
                 entry(i, vkit::oa3FileName).length = 0x1F;
                 entry(e, vkit::oa3FileName).length = 0x1F;
                 setArea(e, vkit::oa3FileName, vkit::carryImageArea(vkit::oa3FileName));
             }},
        Case{"AnAreaWhoseFileIsMissingInTheFlashIsNotCarried",
             [](CarryParts& f, CarryParts& i, CarryParts& e) {
                 carryAll(f, i, e);
                 // With the file missing from the flash, the image keeps its own asset tag.
                 removeFile(f, vkit::assetTagFileName);
                 setArea(e, vkit::assetTagFileName, vkit::carryImageArea(vkit::assetTagFileName));
             }},
        Case{"AnAreaWhoseFileIsMissingInTheImageIsNotCarried",
             [](CarryParts& f, CarryParts& i, CarryParts& e) {
                 carryAll(f, i, e);
                 // With the file missing from the image there is nothing to write into, and the
                 // expected image lacks the file too.
                 removeFile(i, vkit::assetTagFileName);
                 removeFile(e, vkit::assetTagFileName);
             }},
        Case{"AnAreaTheImageDoesNotListIsNotCarried",
             [](CarryParts& f, CarryParts& i, CarryParts& e) {
                 carryAll(f, i, e);
                 // Removing the entry from the image's list alone is enough to leave the flash's
                 // OA3 area behind.
                 std::erase_if(i.bdr.carries, [](const vkit::Carry& c) { return c.file == vkit::oa3FileName; });
                 std::erase_if(e.bdr.carries, [](const vkit::Carry& c) { return c.file == vkit::oa3FileName; });
                 setArea(e, vkit::oa3FileName, vkit::carryImageArea(vkit::oa3FileName));
             }},
        Case{"TwoFlashEntriesOfOneFileAreBothApplied",
             [](CarryParts& f, CarryParts& i, CarryParts& e) {
                 carryAll(f, i, e);
                 // The first names 8 bytes, the second all 16: both are
                 // carried, so all 16 bytes arrive.
                 f.bdr.carries.insert(f.bdr.carries.begin(),
                                      {.tag = "tag$", .length = 8, .file = vkit::assetTagFileName});
             }},
        Case{"WithoutAnyListedAreaOnlyTheBoardDataMove",
             [](CarryParts& f, CarryParts&, CarryParts&) { f.bdr.carries.clear(); }}),
    [](const testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

// The DMI file lacks the checksum attribute and keeps its byte; the OA3 file has the attribute and
// gets a recomputed byte that fileValid accepts.
TEST(CarryDmiChecksums, AFileWithoutTheAttributeKeepsItsChecksumByteAndOneWithItVerifies) {
    const Bytes image = vkit::buildCarryBios(vkit::carryImageParts());
    const vtest::CarryRun run = vtest::runCarry(vkit::buildCarryFlash(vkit::carryFlashParts()), image, vq::carryDmi);
    ASSERT_EQ(run.result.exitCode, 0);
    // areaOffset returns the start of the body, 28 bytes past the file's start; byte 17 from that
    // start is the checksum byte compared.
    const std::size_t dmiFile = vtest::areaOffset(image, vkit::dmiFileName) - 28;
    const std::size_t oa3File = vtest::areaOffset(image, vkit::oa3FileName) - 28;
    EXPECT_EQ(run.image[dmiFile + 17], image[dmiFile + 17]);
    EXPECT_NE(run.image[oa3File + 17], image[oa3File + 17]);
    EXPECT_TRUE(vq::fileValid(std::span<const vq::u8>(run.image).subspan(oa3File)));
}

TEST(CarryDmiChecksums, NothingIsCarriedWithoutARecordInTheFlash) {
    Bytes flashBytes = vkit::buildCarryFlash(vkit::carryFlashParts());
    const std::size_t record = vtest::areaOffset(flashBytes, vkit::bdrFileName);
    // With the signature broken, findRomBdr finds no record, and carryDmi must leave the image
    // untouched and still exit 0.
    flashBytes[record] = 'X';  // "$BDR" no more
    const Bytes image = vkit::buildCarryBios(vkit::carryImageParts());
    const vtest::CarryRun run = vtest::runCarry(flashBytes, image, vq::carryDmi);
    ASSERT_EQ(run.result.exitCode, 0);
    EXPECT_EQ(run.state.romBdrFound, 0);
    EXPECT_EQ(run.image, image);
}

// Refusals end the run with exit code 1 and leave the flash as it was.
struct Refusal {
    const char* name;
    std::function<void(CarryParts& flash, CarryParts& image)> bend;
    const char* line;  // the first line printed, on row 1 below the fixture's empty screen
};

class CarryDmiRefuses : public testing::TestWithParam<Refusal> {};

// Unlike the descriptor refusals, no prepare hook runs here, and both images come straight from
// the kit.
TEST_P(CarryDmiRefuses, WithExitCodeOneAndTheFlashUntouched) {
    CarryParts flash = vkit::carryFlashParts();
    CarryParts image = vkit::carryImageParts();
    GetParam().bend(flash, image);
    const vtest::CarryRun run =
        vtest::runCarry(vkit::buildCarryFlash(flash), vkit::buildCarryBios(image), vq::carryDmi);
    EXPECT_EQ(run.result.outcome, vsim::Outcome::exit);
    EXPECT_EQ(run.result.exitCode, 1);
    EXPECT_NE(run.screen.find(GetParam().line), std::string::npos) << run.screen;
    EXPECT_EQ(run.flashAfter, run.flashBefore);
}

// A format other than the expected one is refused even when the flash lacks the file, so that
// check does not depend on the flash. The asset tag file holds 16 bytes, so a length of 0x11
// reaches one byte past it in the flash.
INSTANTIATE_TEST_SUITE_P(
    Cases, CarryDmiRefuses,
    testing::Values(
        Refusal{"AnAreaOfAnotherFormat",
                [](CarryParts&, CarryParts& i) { entry(i, vkit::oa3FileName).format = {0x02, 0x00}; },
                utilityOutdatedLine},
        Refusal{"AnAreaOfAnotherFormatEvenWhenItWouldNotBeCarried",
                [](CarryParts& f, CarryParts& i) {
                    removeFile(f, vkit::oa3FileName);
                    entry(i, vkit::oa3FileName).format = {0x01, 0x01};
                },
                utilityOutdatedLine},
        Refusal{"AFlashAreaThatRunsPastItsFile",
                [](CarryParts& f, CarryParts& i) {
                    entry(f, vkit::assetTagFileName).length = 0x11;
                    entry(i, vkit::assetTagFileName).length = 0x11;
                },
                "!!! Not able to Read ROM Data Successfully !!!"},
        Refusal{"AnImageFileTooShortForTheFlashsArea",
                [](CarryParts&, CarryParts& i) {
                    // The image's entry claims 0x20 bytes, its file holds 8.
                    setArea(i, vkit::assetTagFileName, Bytes(8, 0x11));
                    entry(i, vkit::assetTagFileName).length = 0x20;
                },
                "!!! Not able to Read BIOS File Successfully !!!"}),
    [](const testing::TestParamInfo<Refusal>& info) { return std::string(info.param.name); });

}  // namespace
