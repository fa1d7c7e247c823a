// The update's checks on whole runs: every refusal of the acceptance rules,
// the size rule and the volume check ends with its message and exit code 1,
// and neither an erase nor a write reaches the flash; an acceptable image
// gets as far as programming would begin.
#include <gtest/gtest.h>

#include <functional>

#include "kit/update_images.hpp"
#include "tests/support/board_fixture.hpp"
#include "tests/support/carried_items.hpp"
#include "tests/support/image_file.hpp"
#include "tests/support/screen_golden.hpp"
#include "tests/support/update_run.hpp"

namespace {

using vkit::Date;
using vkit::UpdateChanges;
using vsim::Outcome;

// The three rows expected below the loading line when an image is refused as outdated. The date
// cases and the lower-revision case share it, so a change to that message is made here once.
const std::vector<std::string> imageOutdated = {
    "   The current BIOS image is outdated.",
    "   Ask your vendor or visit Tessarin Website(https://tessarin.example.com)",
    "   for an updated one!",
};
// The rows expected when a record or utility version is above the limit. In the Rom cases the
// image carries the passing value (0x0100 or 0x0200), so only the flash's value can cause the
// refusal.
const std::vector<std::string> utilityOutdated = {
    "   The current Flash Utility is outdated.",
    "   Ask your vendor or visit Tessarin Website(https://tessarin.example.com)",
    "   for an updated one!",
};

// Turns one message into a one-row `below`, with the three-space indent that every row checked
// here carries.
std::vector<std::string> line(const char* text) { return {std::string("   ") + text}; }

// A label on a new line with its value at column 33.
std::string labelled(const std::string& label, const std::string& value) {
    // resize pads with spaces, or cuts the string if the label runs past column 33. For example,
    // "Flash Type   : " is 15 characters, plus 3 for the indent gives 18, so 15 spaces follow
    // before the value.
    std::string row = "   " + label;
    row.resize(33, ' ');
    return row + value;
}

// One run of the utility. Both suites share this type; the accepted suite leaves `below` empty and
// never reads it.
struct Case {
    const char* name;
    std::function<vsim::BoardImage()> board;
    // The image receives made.chips[0], so an update is built from the same flash the board starts
    // with.
    std::function<vkit::Bytes(const vkit::Bytes& flash)> image;  // made from the board's flash
    std::vector<std::string> options;
    std::vector<std::string> below;  // the rows below "Loading BIOS image : "
};

vsim::BoardImage defaultBoard() { return vtest::presetImage(); }

// Without the flash's record the utility keeps sending on command byte 0x90,
// so the board's service must serve there for the update to be programmed.
vsim::BoardImage noRecordBoard() {
    vsim::BoardImage image = vtest::presetImage("bdr-none");
    // Assigning the key replaces the preset's command list with exactly these two bytes.
    image.config["flashService"]["commands"] = {"0x90", "0x91"};
    return image;
}

// Returns a builder rather than a board, so each run of a case gets a fresh board. The changes and
// preset are captured by value because the lambda outlives this call.
std::function<vsim::BoardImage()> flashOf(UpdateChanges changes, std::string preset = "default") {
    return [changes, preset] { return vtest::boardWithFlash(changes, preset); };
}

// With no changes, the image is the next release of the board's own flash; every accepted case
// that passes a check builds on this.
std::function<vkit::Bytes(const vkit::Bytes&)> update(UpdateChanges changes = {}) {
    return [changes](const vkit::Bytes& flash) { return vkit::updateImage(flash, changes); };
}

// The default board's flash with one byte of the checksummed main code changed.
vkit::Bytes damagedVolume(const vkit::Bytes& flash) {
    vkit::Bytes image = vkit::updateImage(flash, {});
    // Flipping the lowest bit makes the byte differ whatever its value was, so the checksum over
    // that code cannot still match.
    image[0x881000] ^= 0x01;
    return image;
}

// Lets gtest print a case by its name instead of the bytes of its std::function members.
void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

// The name becomes the test's suffix, so each case's name must be unique and valid as a gtest
// name.
std::string caseName(const testing::TestParamInfo<Case>& info) { return info.param.name; }

class UpdateCheck : public testing::TestWithParam<Case> {};

TEST_P(UpdateCheck, EndsWithItsLineAndLeavesTheFlashAlone) {
    const Case& c = GetParam();
    // The board is built once, and `made` is kept so the flash after the run can be compared with
    // the flash it started with.
    const vsim::BoardImage made = c.board();
    auto board = vtest::boardFrom(made);
    // ImageFile writes the image to a file; the file name is the first argument, and the case's
    // options follow it.
    const vtest::ImageFile file(c.image(made.chips[0]));
    std::vector<std::string> arguments{file.name()};
    arguments.insert(arguments.end(), c.options.begin(), c.options.end());

    const auto result = vtest::runProgram(*board, arguments);

    EXPECT_EQ(vtest::rowOf(*board, 4), labelled("Flash Type   : ", "W25Q128JV"));
    EXPECT_EQ(vtest::rowOf(*board, 5), labelled("Loading BIOS image : ", file.name()));
    // rowsFrom must equal `below` exactly, so any extra row after the refusal message fails the
    // test.
    EXPECT_EQ(vtest::rowsFrom(*board, 6), c.below);
    // The third field grows with the message rows: 7 after one row, 9 after the three outdated
    // rows.
    EXPECT_TRUE(vtest::endedWith(*board, result, {Outcome::exit, 1, static_cast<vq::u8>(6 + c.below.size()), 0, 0x0607}));
    // Three separate checks: the bytes are unchanged, no erase or write was logged, and the board
    // recorded no fault.
    EXPECT_EQ(board->chips()[0].bytes, made.chips[0]);
    EXPECT_TRUE(vtest::nothingProgrammed(*board));
    EXPECT_TRUE(board->faults().empty());
}

// Each refusal case has a counterpart in the accepted suite that sits on the other side of the
// same rule. For example, FamilyBeforeItsDate (2011-12-25) pairs with FamilyOnItsDate
// (2011-12-26), and LowerRevision pairs with SameRevision.
INSTANTIATE_TEST_SUITE_P(
    Refused, UpdateCheck,
    testing::Values(
        Case{"ImageWithoutRecord", defaultBoard, [](const vkit::Bytes&) { return vtest::presetImage("bdr-none").chips[0]; },
             {}, line("!!! Unable to Proceed BIOS Programming !!!")},
        Case{"ImageWithoutRecordUnderNoId", defaultBoard,
             [](const vkit::Bytes&) { return vtest::presetImage("bdr-none").chips[0]; }, {"\\NoId"},
             line("!!! Unable to Proceed BIOS Programming !!!")},
        Case{"EmptyFile", defaultBoard, [](const vkit::Bytes&) { return vkit::Bytes{}; }, {},
             line("!!! Unable to Proceed BIOS Programming !!!")},
        Case{"OtherBoard", defaultBoard, update({.biosId = "VQOTH001"}), {}, line("!!! BIOS ID Mismatch !!!")},
        Case{"OtherBoardThanTheFSegmentSays", [] { return vtest::presetImage("bdr-none"); },
             [](const vkit::Bytes&) { return vkit::updateImage(vtest::presetImage().chips[0], {.biosId = "VQOTH001"}); },
             {}, line("!!! BIOS ID Mismatch !!!")},
        Case{"FamilyBeforeItsDate", flashOf({.biosId = "3K57TW1A"}), update({.date = Date{2011, 12, 25}}), {},
             imageOutdated},
        Case{"BoardBeforeItsDate", flashOf({.biosId = "3K57TW2P"}), update({.date = Date{2012, 1, 11}}), {},
             imageOutdated},
        Case{"BoardBeforeItsFamilyDate", flashOf({.biosId = "3K57TW2P"}), update({.date = Date{2011, 12, 25}}), {},
             imageOutdated},
        Case{"ImageRecordVersionAboveLimit", defaultBoard, update({.recordVersion = 0x0101}), {}, utilityOutdated},
        Case{"RomRecordVersionAboveLimit", flashOf({.recordVersion = 0x0101}), update({.recordVersion = 0x0100}), {},
             utilityOutdated},
        Case{"ImageUtilityVersionAboveLimit", defaultBoard, update({.utilityVersion = 0x0201}), {}, utilityOutdated},
        Case{"RomUtilityVersionAboveLimit", flashOf({.utilityVersion = 0x0201}), update({.utilityVersion = 0x0200}), {},
             utilityOutdated},
        Case{"LowerRevision", flashOf({.biosRevision = 5}), update({.biosRevision = 4}), {}, imageOutdated},
        Case{"OneByteLongerThanTheFlash", defaultBoard,
             [](const vkit::Bytes& flash) {
                 vkit::Bytes image = vkit::updateImage(flash, {});
                 // A single extra 0xFF byte makes the file exactly one byte longer than the full
                 // image.
                 image.push_back(0xFF);
                 return image;
             },
             {},
             line("!!! BIOS Size Mismatch !!!")},
        Case{"OtherStatedFlashSize", defaultBoard, update({.statedRomSize = 0x2000000}), {},
             line("!!! BIOS Size Mismatch !!!")},
        Case{"BiosPartOfAnotherBiosSize", flashOf({.withoutDescriptor = true}),
             update({.statedBiosSize = 0x400000, .biosOnly = true}), {}, line("!!! BIOS Size Mismatch !!!")},
        Case{"ImageShorterThanItsBiosPart", flashOf({.withoutDescriptor = true}),
             update({.biosOnly = true, .fileSize = 0x400000}), {}, line("!!! BIOS Size Mismatch !!!")},
        Case{"DamagedVolume", defaultBoard, damagedVolume, {}, line("!!! Not able to Read BIOS File Successfully !!!")},
        // Without a descriptor in front of its BIOS part, the image has no
        // place for the GbE region the service shows in this flash.
        Case{"TheFSegmentsBoard", noRecordBoard,
             [](const vkit::Bytes&) {
                 // The image comes from the default preset's flash, not from this board's, with
                 // its revision and file size given explicitly.
                 return vkit::updateImage(vtest::presetImage().chips[0], {.biosRevision = 0, .fileSize = 0x1800000});
             },
             {}, line("!!! Not able to Read BIOS File Successfully !!!")},
        // The flash's GbE region, read through the service on this board,
        // has no place to go in an image without a descriptor.
        Case{"BiosPartOnlyWhileTheFlashHasAGbeRegion", defaultBoard, update({.biosOnly = true}), {},
             line("!!! Not able to Read BIOS File Successfully !!!")}),
    caseName);


// An accepted image goes on to be programmed (with /NR, so that the run
// comes back); the engine's own tests say how.
class UpdateAccepted : public testing::TestWithParam<Case> {};

TEST_P(UpdateAccepted, GoesOnToProgramTheBiosPart) {
    const Case& c = GetParam();
    const vsim::BoardImage made = c.board();
    auto board = vtest::boardFrom(made);
    const vkit::Bytes image = c.image(made.chips[0]);
    const vtest::ImageFile file(image);
    std::vector<std::string> arguments{file.name()};
    arguments.insert(arguments.end(), c.options.begin(), c.options.end());
    // /NR goes after the case's options, so it comes last in the arguments.
    arguments.push_back("/NR");

    const auto result = vtest::runProgram(*board, arguments);

    // Row 7 is not checked; rows 5, 6 and 8 pin the loading line, the start of programming and the
    // completion line.
    EXPECT_EQ(vtest::rowOf(*board, 5), labelled("Loading BIOS image : ", file.name()));
    EXPECT_EQ(vtest::rowOf(*board, 6), "   Prepare to program MAIN BIOS ....");
    EXPECT_EQ(vtest::rowOf(*board, 8), "   *** SPI Flash BIOS Update is Completed ***");
    EXPECT_TRUE(vtest::endedWith(*board, result, {Outcome::exit, 0, 9, 0, 0x0607}));
    // The expected bytes below depend on the image size. A full-size image keeps the board's own
    // data from the original flash, and the last argument is false only when \NoId is among the
    // options. A shorter, BIOS-only image is expected exactly as built.
    const std::vector<vq::u8>& chip = board->chips()[0].bytes;
    // The board's own data stay; a BIOS-only image has none of them in its part.
    const std::vector<vq::u8> expected =
        image.size() == made.chips[0].size()
            ? vtest::withBoardData(image, made.chips[0],
                                   std::find(c.options.begin(), c.options.end(), "\\NoId") == c.options.end())
            : image;
    // Only the last 0x800000 bytes of each buffer are compared; for a flash of 0x1000000 bytes,
    // that is its upper half.
    const std::size_t biosPart = 0x800000;
    const auto biosPartOf = [&](const std::vector<vq::u8>& bytes) {
        return std::vector<vq::u8>(bytes.end() - biosPart, bytes.end());
    };
    // The original flash's BIOS part is passed as the third reference, so the setup carried over
    // from before the run is accepted.
    EXPECT_TRUE(vtest::holdsWithSetupKept(biosPartOf(chip), biosPartOf(expected), biosPartOf(made.chips[0])));
    EXPECT_TRUE(board->faults().empty());
}

// Accepted cases sit on the passing side of the refusals above. \NoId lets an image through with
// any ID, revision, date and versions, and /X lets the damaged volume through.
INSTANTIATE_TEST_SUITE_P(
    Accepted, UpdateAccepted,
    testing::Values(
        Case{"NextRelease", defaultBoard, update(), {}, {}},
        Case{"SameRevision", flashOf({.biosRevision = 3}), update({.biosRevision = 3}), {}, {}},
        Case{"FamilyOnItsDate", flashOf({.biosId = "3K57TW1A"}), update({.date = Date{2011, 12, 26}}), {},
             {}},
        Case{"FamilyHeldOnlyToItsOwnDate", flashOf({.biosId = "3K57TW1A"}), update({.date = Date{2012, 1, 5}}), {},
             {}},
        Case{"BoardOnItsDate", flashOf({.biosId = "3K57TW2P"}), update({.date = Date{2012, 1, 12}}), {},
             {}},
        Case{"BiosPartOnlyOnAFlashWithoutDescriptor", flashOf({.withoutDescriptor = true}), update({.biosOnly = true}),
             {}, {}},
        Case{"AnythingUnderNoId", defaultBoard,
             update({.biosId = "VQOTH001", .biosRevision = 0, .date = Date{2001, 1, 1}, .recordVersion = 0x0101,
                     .utilityVersion = 0x0201}),
             {"\\NoId"}, {}},
        Case{"AnyBoardUnderNoIdWithoutFlashRecord", noRecordBoard,
             [](const vkit::Bytes&) { return vkit::updateImage(vtest::presetImage().chips[0], {.biosId = "VQOTH001"}); },
             {"\\NoId"}, {}},
        Case{"DamagedVolumeUnderX", defaultBoard, damagedVolume, {"/X"}, {}}),
    caseName);

// Refusals before or while the image is read.
TEST(ImageLoad, UnknownFlashPartEndsBeforeTheImageIsOpened) {
    // The preset's service reports a part the utility does not know.
    auto board = vtest::presetBoard("service-unknown-part");
    const vtest::ImageFile file(vkit::updateImage(vtest::presetImage().chips[0], {}));
    const auto result = vtest::runProgram(*board, {file.name()});
    // The screen stops right after the checking line, so no flash type row is shown.
    EXPECT_EQ(vtest::rowsFrom(*board, 3), (std::vector<std::string>{"   Checking BIOS information....",
                                                                      "   !!! Unknown Flash Type !!!"}));
    EXPECT_TRUE(vtest::endedWith(*board, result, {Outcome::exit, 1, 5, 0, 0x0607}));
    // No file-open event in the log shows the refusal came before the image was touched.
    EXPECT_TRUE(board->log().ofKind("file-open").empty());
}

TEST(ImageLoad, MissingFileEndsAfterTheFlashType) {
    auto board = vtest::presetBoard();
    const auto result = vtest::runProgram(*board, {"no-such-image.rom"});
    // The whole screen is compared, so any extra row (a progress line, for example) fails the
    // test.
    EXPECT_TRUE(vtest::screenIs(*board, {{"", "  TESSARIN SPI Flash BIOS Update Utility v0.65", "",
                                          "   Checking BIOS information....",
                                          labelled("Flash Type   : ", "W25Q128JV"),
                                          "   !!! Not able to Read BIOS File Successfully !!!"}}));
    // One row fewer than the image refusals, since no loading line is shown.
    EXPECT_TRUE(vtest::endedWith(*board, result, {Outcome::exit, 1, 6, 0, 0x0607}));
}

// A file that reads short, and buffers the heap cannot give: each stops the
// run with nothing sent to the flash but reads.
struct Shortfall {
    const char* name;
    // This replaces the preset's "faults" key in the board's config.
    vsim::Json faults;
    const char* message;
    vq::u32 failedAllocation;  // bytes of the allocation that must fail; 0: none
};

void PrintTo(const Shortfall& s, std::ostream* out) { *out << s.name; }

class ImageShortfall : public testing::TestWithParam<Shortfall> {};

TEST_P(ImageShortfall, RefusesTheImage) {
    const Shortfall& s = GetParam();
    vsim::BoardImage made = vtest::presetImage();
    made.config["faults"] = s.faults;
    auto board = vtest::boardFrom(made);
    const vtest::ImageFile file(vkit::updateImage(made.chips[0], {}));
    const auto result = vtest::runProgram(*board, {file.name()});
    EXPECT_EQ(vtest::rowsFrom(*board, 6), line(s.message));
    // The value 7 follows from one message row after row 6, as in the refused suite.
    EXPECT_TRUE(vtest::endedWith(*board, result, {Outcome::exit, 1, 7, 0, 0x0607}));
    EXPECT_EQ(board->chips()[0].bytes, made.chips[0]);
    EXPECT_TRUE(vtest::nothingProgrammed(*board));
    std::vector<vq::u64> failed;
    // An allocation event whose result is null counts as failed, and its requested byte count is
    // recorded.
    for (const vsim::Json* event : board->log().ofKind("allocate"))
        if (event->contains("result") && (*event)["result"].is_null()) failed.push_back((*event)["bytes"]);
    // A zero in the case allows no failed allocation; otherwise exactly one failure, of exactly
    // that size, is required.
    if (s.failedAllocation == 0)
        EXPECT_TRUE(failed.empty());
    else
        EXPECT_EQ(failed, std::vector<vq::u64>{s.failedAllocation});
    // Whatever was allocated is given back.
    EXPECT_EQ(board->log().ofKind("free").size(), board->log().ofKind("allocate").size() - failed.size());
}

// failFrom counts allocations. At 4, the fourth allocation (the 0x10000 first block) fails after
// the three listed ones succeed. At 5, that block is allocated and the 0x2000 descriptor buffer
// fails. maxBlock 0x100000 is below the 0x1000000 the image asks for.
INSTANTIATE_TEST_SUITE_P(
    Cases, ImageShortfall,
    testing::Values(
        Shortfall{"ShortRead", {{"files", {{"shortReadBytes", 0xFFFFFF}}}},
                  "!!! Not able to Read BIOS File Successfully !!!", 0},
        Shortfall{"NoMemoryForTheImage", {{"heap", {{"maxBlock", 0x100000}}}}, "!!! Not enough memory !!!", 0x1000000},
        // Before them: the request block, the region table and the image.
        Shortfall{"NoMemoryForTheFirstBlock", {{"heap", {{"failFrom", 4}}}}, "!!! Not enough memory !!!", 0x10000},
        Shortfall{"NoMemoryForTheDescriptorRead", {{"heap", {{"failFrom", 5}}}}, "!!! Not enough memory !!!", 0x2000}),
    [](const testing::TestParamInfo<Shortfall>& info) { return info.param.name; });

}  // namespace
