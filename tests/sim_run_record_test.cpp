// What a run leaves in its board directory: the record of the run, whatever
// bytes the program was given, and never the record of an earlier run.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "sim/board_directory.hpp"
#include "sim/byte_text.hpp"
#include "tests/support/board_fixture.hpp"

namespace {

namespace fs = std::filesystem;
using vsim::Json;

// The four files a saved run writes. The stale-record test needs all of them after a good save and
// none after a failed one.
const char* const recordFiles[] = {"run.json", "events.jsonl", "screen.txt", "screen.attr"};

// Unlike the helpers in the other test files, this one also creates the board from the default
// preset.
fs::path freshBoard(const std::string& name) {
    const fs::path dir = fs::path(testing::TempDir()) / ("velquard-record-" + name);
    fs::remove_all(dir);
    vsim::createBoard(dir.string(), *vsim::findPreset("default"));
    return dir;
}

Json readJson(const fs::path& file) {
    std::ifstream in(file);
    return Json::parse(in);
}

// byteText turns each byte into one character, so ASCII passes unchanged and bytes above 0x7F
// become two-byte UTF-8. textBytes undoes this, and all 256 byte values in order come back whole.
// Text that is already UTF-8 is still taken byte by byte, so two bytes become two characters.
TEST(ByteText, EveryByteStringComesBackWhole) {
    std::string all;
    for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
    const std::string text = vsim::byteText(all);
    EXPECT_EQ(vsim::textBytes(text), all);
    EXPECT_EQ(vsim::byteText("BIOS.ROM"), "BIOS.ROM");
    EXPECT_EQ(vsim::byteText("\xff"), "\xc3\xbf");  // U+00FF
    EXPECT_EQ(vsim::byteText("\xc3\xa9"), "\xc3\x83\xc2\xa9");  // two bytes, two characters
}

// None of these texts can come out of byteText, so textBytes must answer nullopt rather than guess
// bytes.
TEST(ByteText, TextThatNoByteStringGivesIsRefused) {
    for (const char* text : {"\xe2\x82\xac", "\xc3", "\xc3\x41", "\xff", "\xc1\xbf"})
        EXPECT_EQ(vsim::textBytes(text), std::nullopt) << text;
}

// The arguments include bytes that are not UTF-8 on their own. run.json stores them as text, and
// textBytes on each must give back the exact original. events.jsonl opens with a run entry holding
// the same arguments, then the file-open of argv[1], whose name is stored the same way although
// the open fails.
TEST(RunRecord, ArgumentsAndFileNamesAreRecordedByteForByte) {
    const fs::path dir = freshBoard("bytes");
    const std::vector<std::string> arguments{"velquard", "\xff", "BIOS\x80.ROM", "\xc3\xa9", "/S"};
    {
        auto board = vsim::openBoard(dir.string());
        const auto result = vsim::runOnBoard(
            *board,
            [](vq::Machine& m, int, const char* const* argv) {
                m.openFile(argv[1], vq::FileMode::read);  // no such file: the name is logged all the same
                m.exitProgram(0);
            },
            arguments);
        vsim::saveRun(*board, dir.string(), result, arguments);
    }
    const Json run = readJson(dir / "run.json");
    ASSERT_EQ(run["arguments"].size(), arguments.size());
    for (std::size_t i = 0; i < arguments.size(); ++i)
        EXPECT_EQ(vsim::textBytes(run["arguments"][i].get<std::string>()), arguments[i]) << i;

    std::ifstream events(dir / "events.jsonl");
    std::string line;
    std::vector<Json> logged;
    while (std::getline(events, line)) logged.push_back(Json::parse(line));
    ASSERT_GE(logged.size(), 2u);
    EXPECT_EQ(logged[0]["kind"], "run");
    EXPECT_EQ(logged[0]["arguments"], run["arguments"]);
    EXPECT_EQ(logged[1]["kind"], "file-open");
    EXPECT_EQ(vsim::textBytes(logged[1]["name"].get<std::string>()), "\xff");
}

// A name in board.json goes through textBytes too, so writing byteText of the raw name there
// matches the raw bytes the program passes. The open is refused and logged as injected even in
// createNew mode.
TEST(RunRecord, AFileNameInBoardJsonIsReadTheSameWay) {
    auto image = vtest::presetImage();
    image.config["faults"] = {{"files", {{"openFails", {vsim::byteText("\xff.ROM")}}}}};
    auto board = vtest::boardFrom(image);
    EXPECT_EQ(board->openFile("\xff.ROM", vq::FileMode::createNew), nullptr);
    const auto opens = board->log().ofKind("file-open");
    ASSERT_EQ(opens.size(), 1u);
    EXPECT_EQ((*opens[0])["injected"], true);
}

// A first good save leaves all four record files. A second save is then made to throw by a log
// entry holding a raw byte instead of byteText, and afterwards none of the record files may
// remain, so no earlier run's record is left to be read as this one's. Reopening still shows the
// flipped flash byte, so the flash file was written despite the failed record.
TEST(RunRecord, ARecordThatCannotBeMadeLeavesNoEarlierRecordBehind) {
    const fs::path dir = freshBoard("stale");
    const std::vector<std::string> arguments{"velquard"};
    {
        auto board = vsim::openBoard(dir.string());
        const auto result = vsim::runOnBoard(*board, [](vq::Machine& m, int, const char* const*) { m.exitProgram(0); },
                                             arguments);
        vsim::saveRun(*board, dir.string(), result, arguments);
    }
    for (const char* file : recordFiles) ASSERT_TRUE(fs::exists(dir / file)) << file;

    auto board = vsim::openBoard(dir.string());
    const auto result = vsim::runOnBoard(*board, [](vq::Machine& m, int, const char* const*) { m.exitProgram(1); },
                                         arguments);
    board->log().add(board->now(), "device", {{"text", "\xff"}});  // a device that logged raw bytes
    board->chips()[0].bytes[0] ^= 0xFF;  // as if the run had programmed the flash
    board->chips()[0].changed = true;
    EXPECT_ANY_THROW(vsim::saveRun(*board, dir.string(), result, arguments));
    for (const char* file : recordFiles) EXPECT_FALSE(fs::exists(dir / file)) << file;
    // The flash is the board's state, not part of the record: it is kept.
    EXPECT_EQ(vsim::openBoard(dir.string())->chips()[0].bytes[0], board->chips()[0].bytes[0]);
}

}  // namespace
