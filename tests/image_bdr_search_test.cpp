// The two record searches of a run: what they leave in the state, and the
// run's end when the first record sits in a file with another name.
#include <gtest/gtest.h>

#include "core/flash_state.hpp"
#include "driver/service_start.hpp"
#include "image/bdr_search.hpp"
#include "service/flash_requests.hpp"
#include "kit/default_board.hpp"
#include "tests/image_fixtures.hpp"
#include "tests/support/board_fixture.hpp"
#include "tests/support/program_body.hpp"

namespace {

using vtest::Bytes;
using vq::u32;

// 16 MiB, the same value runStep gives romSize, so a run without a record can expect romSize to
// still equal it.
constexpr u32 flashSize = 0x1000000;

// Every size and the command byte differ from the values runStep presets (0x1000000, 0x800000,
// 0x10000, 0x90), so a test can tell whether the step copied them from the record.
vkit::Bdr otherSizes() {
    vkit::Bdr bdr;
    bdr.romSize = 0x2000000;
    bdr.biosSize = 0xC00000;
    bdr.blockSize = 0x1000;
    bdr.smiCommand = 0xA7;
    bdr.carries = {{"imd$", 0x10, vkit::dmiFileName}};
    return bdr;
}

// Flipping the top bit of the name's first byte keeps the record intact but puts it in a file
// whose name is not the record file's name.
vkit::File foreign(vkit::File file) {
    file.name.bytes[0] ^= 0x80;
    return file;
}

// A 16 MiB flash whose top 64 KiB volume holds the files.
Bytes flashWithTopVolume(std::vector<vkit::File> files) {
    Bytes flash(flashSize, 0xFF);
    // The volume starts at 0xFF0000 in the chip; with the flash mapped to end at 4 GiB, that is
    // 0x100000000 - 0x1000000 + 0xFF0000 = 0xFFFF0000.
    vtest::place(flash, flashSize - 0x10000, vtest::volumeOf(std::move(files), 0x10000).bytes);
    return flash;
}

// Keeps a copy of the state taken inside the run, so tests can read it after runBody returns.
struct StepRun {
    vsim::RunResult result;
    vq::FlashState state;
};

// Puts the image into a heap block of the machine, as the run loads it.
void loadImage(vq::Program& program, const Bytes& image) {
    // The image lives in the machine's memory, so state.image and the pointers the step derives
    // from it are addresses in that block; tests compare them as offsets from s.image.
    program.state.image = program.machine.allocate(static_cast<u32>(image.size()));
    program.state.imageSize = static_cast<u32>(image.size());
    std::copy(image.begin(), image.end(), program.state.image);
}

// Runs `step` on a board with the given flash, the state starting as the
// flash service left it on the default board.
StepRun runStep(Bytes flash, void (*step)(vq::Program&), std::function<void(vq::Program&)> prepare,
            std::unique_ptr<vsim::VirtualBoard>& board) {
    // Only chip 0 is replaced. The board goes out through the reference so that tests can still
    // read screen rows and faults after the run.
    vsim::BoardImage image = vtest::presetImage();
    image.chips.at(0) = std::move(flash);
    board = vtest::boardFrom(std::move(image));
    StepRun run;
    run.result = vtest::runBody(*board, [&](vq::Program& program) {
        // These four values come before prepare, so a test's prepare can override them or set
        // other fields, such as row, before the step runs.
        program.state.romSize = flashSize;
        program.state.romBiosSize = 0x800000;
        program.state.blockSize = 0x10000;
        program.state.smiCommand = 0x90;
        prepare(program);
        step(program);
        run.state = program.state;
    });
    return run;
}

TEST(FindRomBdr, TheFlashsRecordReplacesTheServicesSizesAndCommand) {
    std::unique_ptr<vsim::VirtualBoard> board;
    const StepRun run = runStep(flashWithTopVolume({vkit::bdrFile(otherSizes())}), vq::findRomBdr, [](vq::Program&) {}, board);
    ASSERT_EQ(run.result.exitCode, 0);
    const vq::FlashState& s = run.state;
    ASSERT_EQ(s.romBdrFound, 1);
    EXPECT_EQ(s.romBdrVolume, 0xFFFF0000u);
    // The tag sits 28 bytes into its file, past the file's own header, and the volume holds only
    // this file.
    EXPECT_EQ(s.romBdr, 0xFFFF0000u + vkit::volumeHeaderSize + 28);
    // otherSizes declares no regions, so the carry table starts right where the region table
    // would.
    EXPECT_EQ(s.romCarryTable, s.romBdr + vkit::bdrRegionTableAt);
    EXPECT_EQ(s.romSize, 0x2000000u);
    EXPECT_EQ(s.romBiosSize, 0xC00000u);
    EXPECT_EQ(s.blockSize, 0x1000u);
    EXPECT_EQ(s.smiCommand, 0xA7);
}

TEST(FindRomBdr, TheDefaultBoardsRecordMatchesItsFlashService) {
    std::unique_ptr<vsim::VirtualBoard> board;
    const StepRun run = runStep(vkit::defaultBoardFlash(), vq::findRomBdr, [](vq::Program&) {}, board);
    ASSERT_EQ(run.state.romBdrFound, 1);
    EXPECT_EQ(run.state.romSize, 0x1000000u);
    EXPECT_EQ(run.state.romBiosSize, 0x800000u);
    EXPECT_EQ(run.state.blockSize, 0x10000u);
    // Only the command byte differs from the preset values, so this line is the one that shows the
    // record was really taken over.
    EXPECT_EQ(run.state.smiCommand, 0x91);
}

TEST(FindRomBdr, WithoutARecordTheServicesValuesStay) {
    std::unique_ptr<vsim::VirtualBoard> board;
    const StepRun run = runStep(Bytes(flashSize, 0xFF), vq::findRomBdr, [](vq::Program&) {}, board);
    EXPECT_EQ(run.result.exitCode, 0);
    EXPECT_EQ(run.state.romBdrFound, 0);
    EXPECT_EQ(run.state.romSize, flashSize);
    EXPECT_EQ(run.state.smiCommand, 0x90);
    // Nothing was printed on the screen.
    EXPECT_EQ(vtest::rowOf(*board, 2), "");
}

TEST(FindRomBdr, ARecordInAnotherFileEndsTheRunEvenWhenARightOneFollows) {
    std::unique_ptr<vsim::VirtualBoard> board;
    const StepRun run = runStep(flashWithTopVolume({foreign(vkit::bdrFile(otherSizes())), vkit::bdrFile(otherSizes())}),
                            vq::findRomBdr, [](vq::Program& p) { p.state.row = 4; }, board);
    EXPECT_EQ(run.result.outcome, vsim::Outcome::exit);
    EXPECT_EQ(run.result.exitCode, 1);
    // prepare put the row at 4 and the message lands on row 5, the row after it; the three leading
    // spaces put the first '!' at column 3, whose attribute is checked next.
    EXPECT_EQ(vtest::rowOf(*board, 5), "   !!! ROM BDR FFS GUID Mismatch !!!");
    EXPECT_EQ(vtest::attributeAt(*board, 5, 3), 7);
}

// Every 4 KiB boundary is a candidate, also inside the span of a volume
// without a record: the wrong record 96 KiB below the top is met first.
TEST(FindRomBdr, EveryBoundaryBelowAVolumeWithoutARecordIsACandidate) {
    std::unique_ptr<vsim::VirtualBoard> board;
    const StepRun run = runStep(vtest::steppingFlash(otherSizes()), vq::findRomBdr, [](vq::Program& p) { p.state.row = 4; }, board);
    EXPECT_EQ(run.result.exitCode, 1);
    EXPECT_EQ(vtest::rowOf(*board, 5), "   !!! ROM BDR FFS GUID Mismatch !!!");
}

TEST(FindFileBdr, TheImagesRecordIsKeptWithItsSizes) {
    Bytes image = vkit::buildBios(vkit::defaultBoard());
    std::unique_ptr<vsim::VirtualBoard> board;
    const StepRun run = runStep(
        vkit::defaultBoardFlash(), vq::findFileBdr,
        [&](vq::Program& p) { loadImage(p, image); },
        board);
    const vq::FlashState& s = run.state;
    ASSERT_EQ(s.fileBdrFound, 1);
    // In the default board's BIOS image, the record's volume starts 0x700000 bytes in.
    EXPECT_EQ(s.fileBdrVolume, s.image + 0x700000);
    EXPECT_TRUE(vq::hasTag(image, static_cast<std::size_t>(s.fileBdr - s.image), "$BDR"));
    // The default board's record has two 16-byte region entries, and the carry table follows them.
    EXPECT_EQ(s.fileCarryTable, s.fileBdr + vkit::bdrRegionTableAt + 2 * 16);
    EXPECT_EQ(s.fileRomSize, 0x1000000u);
    EXPECT_EQ(s.fileBiosSize, 0x800000u);
}

TEST(FindFileBdr, ACarryTableOutsideTheImageIsNotPointedAt) {
    vkit::Volume volume{.length = 0x1000, .files = {vkit::bdrFile(otherSizes())}};
    Bytes image = vkit::buildVolume(volume).bytes;
    const std::size_t record = vkit::volumeHeaderSize + 28;
    // The 16-bit field 100 bytes into the record is overwritten; the record itself is still found,
    // as the next assertion shows.
    vq::put16(image, record + 100, 0xF000);  // the carry table would start past the image
    std::unique_ptr<vsim::VirtualBoard> board;
    const StepRun run = runStep(
        Bytes(flashSize, 0xFF), vq::findFileBdr,
        [&](vq::Program& p) { loadImage(p, image); },
        board);
    ASSERT_EQ(run.state.fileBdrFound, 1);
    EXPECT_EQ(run.state.fileCarryTable, nullptr);
}

TEST(FindFileBdr, ARecordInAnotherFileEndsTheRun) {
    Bytes image = vtest::volumeOf({foreign(vkit::bdrFile(otherSizes()))}).bytes;
    std::unique_ptr<vsim::VirtualBoard> board;
    const StepRun run = runStep(
        Bytes(flashSize, 0xFF), vq::findFileBdr,
        [&](vq::Program& p) { loadImage(p, image); },
        board);
    EXPECT_EQ(run.result.exitCode, 1);
    EXPECT_EQ(vtest::rowOf(*board, 2), "   !!! FILE BDR FFS GUID Mismatch !!!");
    // The search stayed inside memory the board allows, even though it ended the run.
    EXPECT_TRUE(board->faults().empty());
}

TEST(FindFileBdr, AnImageWithoutARecordLeavesItNotFound) {
    Bytes image(0x4000, 0xFF);
    std::unique_ptr<vsim::VirtualBoard> board;
    const StepRun run = runStep(
        Bytes(flashSize, 0xFF), vq::findFileBdr,
        [&](vq::Program& p) {
            // Setting the flag to 1 beforehand shows that the step clears it, rather than merely
            // leaving it untouched.
            p.state.fileBdrFound = 1;
            loadImage(p, image);
        },
        board);
    EXPECT_EQ(run.result.exitCode, 0);
    EXPECT_EQ(run.state.fileBdrFound, 0);
}

}  // namespace

namespace {

TEST(FindRomBdr, OnTheDefaultBoardTheRecordsCommandByteIsTheOneTheServiceServes) {
    // The service started as a run starts it, then the flash's record: the
    // command byte it names must carry a read the service answers.
    auto board = vtest::presetBoard();
    vq::FlashState after;
    std::vector<vq::u8> read;
    const vsim::RunResult result = vtest::runBody(*board, [&](vq::Program& program) {
        // The service is started first, so the record's values overwrite the ones it set, the same
        // order a run follows.
        vq::startFlashService(program);
        vq::findRomBdr(program);
        after = program.state;
        vq::u8* buffer = program.machine.allocate(16);
        // The buffer is zeroed, so the comparison below only passes if the read really filled it.
        std::fill_n(buffer, 16, vq::u8{0});
        vq::serviceBegin(program);
        // 0xFFFFFFF0 is the last 16 bytes below 4 GiB, which map to the last 16 bytes of chip 0,
        // compared at the end.
        vq::serviceRead(program, 0xFFFFFFF0, buffer, 16);
        vq::serviceEnd(program);
        read.assign(buffer, buffer + 16);
        program.machine.deallocate(buffer);
    });
    ASSERT_EQ(result.exitCode, 0);
    EXPECT_EQ(after.romBdrFound, 1);
    // The default board's record is in its boot volume, 1 MiB below the top.
    EXPECT_EQ(after.romBdrVolume, 0xFFF00000u);
    EXPECT_EQ(after.smiCommand, 0x91);
    const std::vector<vq::u8>& flash = board->chips()[0].bytes;
    EXPECT_TRUE(std::equal(read.begin(), read.end(), flash.end() - 16)) << "the read went through";
    EXPECT_TRUE(board->faults().empty());
}

}  // namespace
