// Ctrl-C during a run ends it as a power cut would: where the program is, the
// flash as it stands, and the run recorded like any other ending.
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>

#include "kit/update_images.hpp"
#include "sim/board_directory.hpp"
#include "sim/interrupt.hpp"
#include "sim/run_summary.hpp"
#include "tests/support/board_fixture.hpp"

namespace {

namespace fs = std::filesystem;
using vsim::Json;

std::vector<vq::u8> readWhole(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The flag is set only after the file open, so the open completes and is logged. The port read
// that follows is the next access, and the board stops the run there, before wentOn is set. The
// run is then recorded as interrupted, its last event is the file open, and the summary text
// mentions Ctrl-C.
TEST(Interrupt, TheRunStopsAtTheNextAccessAndIsRecordedWhereItStopped) {
    const fs::path dir = fs::path(testing::TempDir()) / "velquard-interrupt-record";
    fs::remove_all(dir);
    vsim::createBoard(dir.string(), *vsim::findPreset("default"));
    const std::vector<std::string> arguments{"velquard", "image.rom"};
    bool pressed = false;
    bool wentOn = false;
    auto board = vsim::openBoard(dir.string());
    board->setInterrupt([&pressed] { return pressed; });
    const vsim::RunResult result = vsim::runOnBoard(
        *board,
        [&](vq::Machine& m, int, const char* const*) {
            m.openFile("image.rom", vq::FileMode::read);
            pressed = true;
            m.inPort8(0x61);
            wentOn = true;
            m.exitProgram(0);
        },
        arguments);
    EXPECT_FALSE(wentOn);
    EXPECT_EQ(result.outcome, vsim::Outcome::interrupted);
    EXPECT_EQ(vsim::processStatus(result, false), 130);
    EXPECT_NE(vsim::runSummary(result, 130, 0, board->screen()).find("interrupted by Ctrl-C"), std::string::npos);

    vsim::saveRun(*board, dir.string(), result, arguments);
    std::ifstream in(dir / "run.json");
    const Json run = Json::parse(in);
    EXPECT_EQ(run["outcome"], "interrupted");
    // An interrupted run never reached exitProgram, so run.json must have no exitCode key at all.
    EXPECT_FALSE(run.contains("exitCode"));
    EXPECT_EQ(run["stoppedAt"]["lastEvent"]["kind"], "file-open");
    EXPECT_EQ(run["stoppedAt"]["lastEvent"]["name"], "image.rom");
}

// The host's wiring: SIGINT sets the flag instead of ending the process, and
// the board stops the run on it. (ctest runs each test in its own process.)
TEST(Interrupt, CtrlCSetsTheFlagTheBoardStopsOn) {
    // catchInterrupt hands back the flag its handler sets. The flag must start at 0, and raising
    // SIGINT must set it to 1 while the process goes on, which the following lines rely on.
    const volatile std::sig_atomic_t* flag = vsim::catchInterrupt();
    ASSERT_EQ(*flag, 0);
    std::raise(SIGINT);
    EXPECT_EQ(*flag, 1) << "the process lives on, the flag is set";
    auto board = vtest::presetBoard();
    // The board polls that same flag through the callback, so a run started after the signal is
    // stopped as interrupted.
    board->setInterrupt([flag] { return *flag != 0; });
    const vsim::RunResult result = vtest::runProgram(*board, {});
    EXPECT_EQ(result.outcome, vsim::Outcome::interrupted);
}

// Builds an update image from the board's current flash bytes and writes it next to the board
// directory. The run is then interrupted once at least one flash write has been counted.
// Afterwards flash0.bin must differ from both the original and the full image, and must equal the
// chip bytes held in memory, so the partly programmed flash is what gets saved.
TEST(Interrupt, AnUpdateStoppedWhileProgrammingKeepsTheFlashAsItStands) {
    const fs::path dir = fs::path(testing::TempDir()) / "velquard-interrupt-flash";
    fs::remove_all(dir);
    vsim::createBoard(dir.string(), *vsim::findPreset("default"));
    const std::vector<vq::u8> before = readWhole(dir / "flash0.bin");
    const vkit::Bytes image = vkit::updateImage(before, {});
    const fs::path imageFile = dir.parent_path() / "velquard-interrupt-next.rom";
    std::ofstream(imageFile, std::ios::binary).write(reinterpret_cast<const char*>(image.data()),
                                                     static_cast<std::streamsize>(image.size()));

    auto board = vsim::openBoard(dir.string());
    vsim::VirtualBoard* raw = board.get();
    // Ctrl-C right after the first block was written.
    board->setInterrupt([raw] {
        // The "flashWrites" counter may be absent until the first write, so the lookup is compared
        // with end before its value is read. The callback reads the board through a plain pointer
        // taken from its owning pointer.
        const auto writes = raw->counters().find("flashWrites");
        return writes != raw->counters().end() && writes->second >= 1;
    });
    const std::vector<std::string> arguments{"velquard", imageFile.string()};
    const vsim::RunResult result = vtest::runProgram(*board, {imageFile.string()});
    ASSERT_EQ(result.outcome, vsim::Outcome::interrupted);
    vsim::saveRun(*board, dir.string(), result, arguments);

    const std::vector<vq::u8> after = readWhole(dir / "flash0.bin");
    EXPECT_NE(after, before) << "the block written before the cut is kept";
    EXPECT_NE(after, image) << "the blocks not yet written stay as they were";
    EXPECT_EQ(after, board->chips()[0].bytes);
    std::ifstream in(dir / "run.json");
    const Json run = Json::parse(in);
    EXPECT_EQ(run["outcome"], "interrupted");
    // A find result of 0 means the recorded last flash request text begins with "write".
    EXPECT_EQ(run["stoppedAt"]["lastFlashRequest"]["request"].get<std::string>().find("write"), 0u)
        << run["stoppedAt"].dump();
    // The image file lies outside the board directory, so the remove_all at the start of the test
    // does not clear it and it is removed here.
    fs::remove(imageFile);
}

}  // namespace
