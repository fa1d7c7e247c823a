// Saving the flash to a file on the default board: what the file holds, and
// that no refusal or failure leaves a file that looks like a saved BIOS.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "image/region_checksums.hpp"
#include "programmer/save_rom.hpp"
#include "tests/programmer_fixture.hpp"

namespace {

using namespace vtest;
using vsim::Json;
namespace fs = std::filesystem;

// Each test gets its own temporary directory holding one target name, saved.rom, and the directory
// is removed with everything in it afterwards.
class SaveFile : public testing::Test {
protected:
    void SetUp() override {
        // Short, so that the name fits on the screen row it is shown on.
        const testing::TestInfo* test = testing::UnitTest::GetInstance()->current_test_info();
        // The hash of suite and test name, reduced mod 1000000, keeps the name to "vqsave" plus at
        // most six digits. Parametrised instances differ by name, so each gets its own directory.
        directory = fs::temp_directory_path() /
                    ("vqsave" + std::to_string(std::hash<std::string>{}(std::string(test->test_suite_name()) + test->name()) % 1000000));
        fs::create_directories(directory);
        path = (directory / "saved.rom").string();
    }
    // remove_all also takes away links and fifos created by SaveTarget.
    void TearDown() override { fs::remove_all(directory); }

    // Reads the whole file at path, following a symlink. A missing file gives an empty vector.
    std::vector<u8> contents() const {
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    // Marker contents; the refusal tests read them back to prove the old file survived.
    void existingFile() const { std::ofstream(path, std::ios::binary) << "an older save"; }

    // The state the service start and the record search leave on the default
    // board, then `change`, then the save.
    vsim::RunResult save(vsim::VirtualBoard& board, const std::function<void(vq::FlashState&)>& change = [](vq::FlashState&) {}) {
        // The record is located in the chip as the board holds it before the run, so changes made
        // by changeChip are already in place.
        const std::vector<u8>& chip = board.chips()[0].bytes;
        const std::size_t record = recordOffsetIn(chip);
        return runBody(board, [&](vq::Program& program) {
            openService(program);
            program.state.romBdrFound = 1;
            // romBdr is a flash address: the record's offset in the chip plus flashBottom.
            program.state.romBdr = flashBottom + static_cast<u32>(record);
            // Runs after the default state is set, so it can undo any of it, as NoRomRecord does.
            change(program.state);
            vq::saveRom(program, path.c_str());
        });
    }

    fs::path directory;
    std::string path;
};

// The record's stored checksums, as words.
std::vector<u32> storedChecksums(const std::vector<u8>& flash) {
    // The word at record+96, little-endian, is the table's offset from the record, and the byte at
    // record+98 is its entry count. Entries are 16 bytes, with a little-endian 32-bit checksum at
    // byte 12 of each.
    const std::size_t record = recordOffsetIn(flash);
    const std::size_t table = record + (flash[record + 96] | flash[record + 97] << 8);
    std::vector<u32> sums;
    for (std::size_t i = 0; i < flash[record + 98]; ++i) {
        const std::size_t at = table + 16 * i + 12;
        sums.push_back(u32{flash[at]} | u32{flash[at + 1]} << 8 | u32{flash[at + 2]} << 16 | u32{flash[at + 3]} << 24);
    }
    return sums;
}

// The window shows the flash as it is, while the service returns the first 4 KiB inverted. The
// expected file therefore has those bytes inverted, which proves the part below the BIOS comes
// from the service read.
TEST_F(SaveFile, HoldsTheFlashWithItsChecksumsMadeToMatchAndTheNonBiosPartAsTheServiceReadsIt) {
    // The service reads the first 4 KiB of the flash inverted; the window shows them right.
    auto board = boardWith({{"flashService", {{"faults", {{"badReads", {{{"offset", 0}, {"length", 0x1000}}}}}}}}});
    std::vector<u8>& chip = board->chips()[0].bytes;
    const std::vector<u32> sealed = storedChecksums(chip);
    // The default board's record holds two checksum entries; the spoiling below touches both.
    ASSERT_EQ(sealed.size(), 2u);
    // Spoil the stored checksums in the flash: the save must compute them again.
    const std::size_t record = recordOffsetIn(chip);
    const std::size_t table = record + (chip[record + 96] | chip[record + 97] << 8);
    chip[table + 12] ^= 0xFF;
    chip[table + 16 + 12] ^= 0xFF;
    // Starts from the spoiled chip and then flips the checksum bytes back, so the file must carry
    // the correct, recomputed sums.
    std::vector<u8> expected = chip;
    for (std::size_t i = 0; i < 0x1000; ++i) expected[i] ^= 0xFF;
    expected[table + 12] ^= 0xFF;
    expected[table + 16 + 12] ^= 0xFF;

    const vsim::RunResult result = save(*board);

    EXPECT_EQ(result.exitCode, 0);
    const std::vector<u8> saved = contents();
    EXPECT_TRUE(saved == expected);
    EXPECT_EQ(storedChecksums(saved), sealed);
    // One service read covers the 8 MiB below the BIOS; the BIOS part is copied without requests.
    EXPECT_EQ(flashOperations(*board), (std::vector<std::string>{"begin", "read FF000000+800000", "end"}));
    EXPECT_EQ(rowOf(*board, 2), "   Start saving BIOS process. It may take a while......");
    EXPECT_EQ(rowOf(*board, 3), "   Reading BIOS from flash ROM....");
    EXPECT_EQ(rowOf(*board, 4), "   Writing BIOS to disk.....");
    EXPECT_EQ(rowOf(*board, 5), "   Original BIOS was saved to " + path);
    EXPECT_TRUE(board->faults().empty());
}

// With romBiosSize equal to the whole chip there is no part below the BIOS, so no request is sent
// and the file equals the chip.
TEST_F(SaveFile, AFlashOfTheBiosPartAloneIsSavedWithoutTheService) {
    auto board = presetBoard();
    const vsim::RunResult result = save(*board, [](vq::FlashState& s) { s.romBiosSize = flashBytes; });
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_TRUE(flashOperations(*board).empty());
    EXPECT_TRUE(contents() == board->chips()[0].bytes);
}

// change adjusts the state after the defaults, and changeChip alters the board's flash before the
// save.
struct SaveRefusal {
    const char* name;
    Json board;
    std::function<void(vq::FlashState&)> change;
    std::function<void(std::vector<u8>& chip)> changeChip;
};

class SaveRefused : public SaveFile, public testing::WithParamInterface<SaveRefusal> {};

// A refusal must end through exit with code 1 and the failure message somewhere on screen. It must
// also keep the earlier file at the target.
TEST_P(SaveRefused, EndsWithExitCode1AndNoFileThatLooksSaved) {
    const SaveRefusal& c = GetParam();
    auto board = boardWith(c.board);
    c.changeChip(board->chips()[0].bytes);
    existingFile();
    const vsim::RunResult result = save(*board, c.change);
    EXPECT_EQ(result.outcome, vsim::Outcome::exit);
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_NE(vtest::screenOf(*board).find("!!! Not able to save BIOS file successfully !!!"), std::string::npos);
    // The file it was to replace stays as it was, and nothing else is left.
    const std::vector<u8> kept = contents();
    EXPECT_EQ(std::string(kept.begin(), kept.end()), "an older save");
    // Only saved.rom remains, so no partial or temporary file is left beside it.
    EXPECT_EQ(std::distance(fs::directory_iterator(directory), fs::directory_iterator()), 1);
    EXPECT_TRUE(board->faults().empty());
}

// ShortWrite and DiskFull fail while writing. DiskFull allows 0xFFFFFF bytes, one short of the 16
// MiB file, so the failure comes at its very end.
INSTANTIATE_TEST_SUITE_P(
    Cases, SaveRefused,
    testing::Values(
        SaveRefusal{"TopBlockErased", Json::object(), [](vq::FlashState&) {},
                    [](std::vector<u8>& chip) { std::fill(chip.end() - blockBytes, chip.end(), u8{0xFF}); }},
        SaveRefusal{"NoRomRecord", Json::object(), [](vq::FlashState& s) { s.romBdrFound = 0; }, [](std::vector<u8>&) {}},
        SaveRefusal{"RecordWithoutItsMarker", Json::object(), [](vq::FlashState&) {},
                    [](std::vector<u8>& chip) { chip[recordOffsetIn(chip) + 8] = 0; }},
        SaveRefusal{"OpenFails", {{"faults", {{"files", {{"openFails", true}}}}}}, [](vq::FlashState&) {},
                    [](std::vector<u8>&) {}},
        SaveRefusal{"ShortWrite", {{"faults", {{"files", {{"shortWriteBytes", 0x10000}}}}}}, [](vq::FlashState&) {},
                    [](std::vector<u8>&) {}},
        SaveRefusal{"DiskFull", {{"faults", {{"files", {{"diskFullBytes", 0xFFFFFF}}}}}}, [](vq::FlashState&) {},
                    [](std::vector<u8>&) {}}),
    [](const auto& info) { return std::string(info.param.name); });

// maxBlock 0x100000 keeps the heap from giving a 16 MiB copy. The message appears on row 3 and the
// older file is untouched.
TEST_F(SaveFile, NoMemoryForTheCopyIsSaidSoBeforeAnyFileIsTouched) {
    auto board = boardWith({{"faults", {{"heap", {{"maxBlock", 0x100000}}}}}});
    existingFile();
    const vsim::RunResult result = save(*board);
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(rowOf(*board, 3), "   !!! Not enough memory !!!");
    const std::vector<u8> kept = contents();
    EXPECT_EQ(std::string(kept.begin(), kept.end()), "an older save");
}

// What the target name is: the save puts a new regular file under it, or
// fails; either way no other name loses what it holds, and nothing is left.
enum class Target { file, symlink, hardLink, fifo };
struct TargetCase {
    const char* name;
    // How the target name exists before the save: a regular file, or a link to or fifo in place of
    // elsewhere.rom.
    Target target;
    // When set, writing fails after 0x100000 bytes.
    bool diskFull;
};

class SaveTarget : public SaveFile, public testing::WithParamInterface<TargetCase> {};

// elsewhere.rom must keep its contents in every case, so the save never writes through a symlink
// or into a hard link's shared data.
TEST_P(SaveTarget, OnlyANewRegularFileEverTakesTheName) {
    const TargetCase& c = GetParam();
    const fs::path other = directory / "elsewhere.rom";
    std::ofstream(other, std::ios::binary) << "an older save";
    switch (c.target) {
        case Target::file: existingFile(); break;
        // The link points at the other file, so writing through it would change elsewhere.rom.
        case Target::symlink: fs::create_symlink(other, path); break;
        case Target::hardLink: fs::create_hard_link(other, path); break;
        // A fifo at the name is never replaced, even without a disk fault.
        case Target::fifo: ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); break;
    }
    auto board = boardWith(c.diskFull ? Json{{"faults", {{"files", {{"diskFullBytes", 0x100000}}}}}} : Json::object());

    const vsim::RunResult result = save(*board);

    // Saving succeeds only with room on disk and a name that is not a fifo.
    const bool saved = !c.diskFull && c.target != Target::fifo;
    EXPECT_EQ(result.exitCode, saved ? 0 : 1);
    std::ifstream in(other, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()), "an older save");
    if (saved) {
        // symlink_status does not follow links, so this proves the name now holds its own regular
        // file.
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(path)));
        EXPECT_TRUE(contents() == board->chips()[0].bytes);
    } else if (c.target == Target::fifo) {
        EXPECT_TRUE(fs::is_fifo(fs::symlink_status(path)));
    } else {
        // On failure the name keeps its earlier kind. contents follows a symlink to elsewhere.rom,
        // which still holds the marker text.
        EXPECT_EQ(fs::symlink_status(path).type(), c.target == Target::symlink ? fs::file_type::symlink : fs::file_type::regular);
        const std::vector<u8> kept = contents();
        EXPECT_EQ(std::string(kept.begin(), kept.end()), "an older save");
    }
    // Exactly two names remain: elsewhere.rom and the target, with nothing temporary left.
    EXPECT_EQ(std::distance(fs::directory_iterator(directory), fs::directory_iterator()), 2);
    EXPECT_TRUE(board->faults().empty());
}

INSTANTIATE_TEST_SUITE_P(Cases, SaveTarget,
                         testing::Values(TargetCase{"File", Target::file, false}, TargetCase{"FileDiskFull", Target::file, true},
                                         TargetCase{"Symlink", Target::symlink, false},
                                         TargetCase{"SymlinkDiskFull", Target::symlink, true},
                                         TargetCase{"HardLink", Target::hardLink, false},
                                         TargetCase{"HardLinkDiskFull", Target::hardLink, true},
                                         TargetCase{"Fifo", Target::fifo, false}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
