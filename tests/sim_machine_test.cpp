// The machine layer's contract as the virtual board keeps it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "core/bytes.hpp"
#include "sim/board_directory.hpp"
#include "tests/support/board_fixture.hpp"

namespace {

using vsim::Outcome;
using vsim::RunResult;
using vsim::VirtualBoard;
namespace fs = std::filesystem;

// Adapts a body that needs only the Machine to runOnBoard's entry signature. It ignores the
// argument count and vector, and passes the single argument "test".
RunResult runBody(VirtualBoard& board, const std::function<void(vq::Machine&)>& body) {
    return vsim::runOnBoard(board, [&](vq::Machine& m, int, const char* const*) { body(m); }, {"test"});
}

// Gives each test an emptied directory under the test temp directory. It does not create the
// directory; tests that need it create it themselves or let createBoard do so.
fs::path freshDirectory(const std::string& name) {
    const fs::path dir = fs::path(testing::TempDir()) / ("velquard-" + name);
    fs::remove_all(dir);
    return dir;
}

// The program writes 0x11223344 little-endian at offset 8 of a 64-byte block, then passes the
// physical addresses of offsets 8 and 60 in EBX and ESI. The handler for command byte 0x42 reads
// those four bytes as 44 33 22 11 and writes 0xCAFEF00D at offset 60, which the program reads
// back, so both sides see the same memory. Offset 60 plus 4 ends exactly at the block's end, so no
// fault is raised.
TEST(MachineHeap, FirmwareSeesBlocksAtTheAddressesTheProgramPasses) {
    auto board = vtest::presetBoard();
    std::vector<vq::u8> seen;
    board->onSmi(0x42, "test service", [&](const vq::SmiRegisters& r) {
        // Read 4 bytes at EBX, then write 4 bytes at ESI, which points inside the block.
        auto in = board->firmwareMemory(r.ebx, 4, "test service");
        seen.assign(in.begin(), in.end());
        auto out = board->firmwareMemory(r.esi, 4, "test service");
        vq::put32(out, 0, 0xCAFEF00D);
    });
    vq::u32 answer = 0;
    const RunResult result = runBody(*board, [&](vq::Machine& m) {
        vq::u8* block = m.allocate(64);
        vq::put32({block, 64}, 8, 0x11223344);
        vq::SmiRegisters r;
        r.al = 0x42;
        r.dx = 0xB2;
        r.ebx = m.physicalAddress(block + 8);
        r.esi = m.physicalAddress(block + 60);
        m.smiOut(r);
        answer = vq::le32({block, 64}, 60);
        m.deallocate(block);
        m.exitProgram(0);
    });
    EXPECT_EQ(result.outcome, Outcome::exit);
    EXPECT_THAT(seen, testing::ElementsAre(0x44, 0x33, 0x22, 0x11));
    EXPECT_EQ(answer, 0xCAFEF00Du);
    EXPECT_TRUE(board->faults().empty());
}

// Uses a 16-byte block to test the bounds of translation. The base is nonzero and 16-aligned,
// base+15 translates, and one past the end gives 0. Four bytes from base+12 end exactly at the
// block's end and are handed out. Four bytes from base+13 would overrun by one, so they come back
// empty and add exactly one fault. Once freed, the old pointer no longer translates.
TEST(MachineHeap, AddressesOutsideBlocksAreNotTranslatedAndFirmwareOverrunsAreFaults) {
    auto board = vtest::presetBoard();
    vq::u8* block = board->allocate(16);
    const vq::u32 base = board->physicalAddress(block);
    EXPECT_NE(base, 0u);
    EXPECT_EQ(base % 16, 0u);
    EXPECT_EQ(board->physicalAddress(block + 15), base + 15);
    EXPECT_EQ(board->physicalAddress(block + 16), 0u);
    EXPECT_EQ(board->firmwareMemory(base + 12, 4, "t").size(), 4u);
    EXPECT_TRUE(board->faults().empty());
    EXPECT_TRUE(board->firmwareMemory(base + 13, 4, "t").empty());
    EXPECT_EQ(board->faults().size(), 1u);
    board->deallocate(block);
    EXPECT_EQ(board->physicalAddress(block), 0u);
}

// Two rounds of allocate, check, zero and free. If the second allocation lands where the first
// block was, finding heapFill again shows that new blocks are refilled, not returned with the
// zeros left in them.
TEST(MachineHeap, NewBlocksHoldTheFillPatternNotZerosEvenWhereAFreedBlockWas) {
    auto board = vtest::presetBoard();
    for (int round = 0; round < 2; ++round) {
        vq::u8* block = board->allocate(300);
        ASSERT_NE(block, nullptr);
        EXPECT_TRUE(std::all_of(block, block + 300, [](vq::u8 b) { return b == vsim::heapFill; })) << round;
        std::fill_n(block, 300, vq::u8{0});
        board->deallocate(block);
    }
}

// With failFrom 2 and maxBlock 1000, the first request is refused only because 2000 exceeds
// maxBlock. The second request is refused because it is the second one, so a request refused for
// size still counts toward failFrom.
TEST(MachineHeap, HeapFaultsRefuseAllocations) {
    auto image = vtest::presetImage();
    image.config["faults"] = {{"heap", {{"failFrom", 2}, {"maxBlock", 1000}}}};
    auto board = vtest::boardFrom(image);
    EXPECT_EQ(board->allocate(2000), nullptr);  // first, but too big
    EXPECT_EQ(board->allocate(10), nullptr);    // second: failFrom
}

// Marks the last byte of each chip differently, then reads the top four bytes below 4 GiB. Index 3
// is address 0xFFFFFFFF, and it shows the selected chip's last byte, so the chip's end sits at the
// top of the address space. selectChip changes which chip shows there.
TEST(MachineMemory, FlashWindowShowsTheSelectedChip) {
    auto image = vtest::presetImage("dual-chip");
    image.chips[0].back() = 0xA0;
    image.chips[1].back() = 0xB1;
    auto board = vtest::boardFrom(image);
    auto top = board->map(0xFFFFFFFC, 4);
    ASSERT_EQ(top.size(), 4u);
    EXPECT_EQ(top[3], 0xA0);
    board->selectChip(1);
    EXPECT_EQ(board->map(0xFFFFFFFC, 4)[3], 0xB1);
    // The window starts 16 MiB below 4 GiB.
    EXPECT_EQ(board->map(0xFF000000, 0x1000000).size(), 0x1000000u);
    // A two-byte range starting one byte below the window begins outside any mapped area here, so
    // it is refused whole rather than clipped.
    EXPECT_TRUE(board->map(0xFEFFFFFF, 2).empty());
}

// map answers all or nothing: a range must lie wholly inside one mapped area. 4000 bytes from
// 0xB8000 fit, but 4001 do not. 0x10000 bytes from 0xF0000 end at 0xFFFFF, while 0x11 from 0xFFFF0
// runs one byte past that. One byte at 0xFFFFFFFF fits, but two would wrap. A zero length counts
// as unmapped.
TEST(MachineMemory, RangesThatLeaveAMappedAreaAnswerEmpty) {
    auto board = vtest::presetBoard();
    struct Case {
        vq::u32 address, length;
        bool mapped;
    } cases[] = {
        {0xB8000, 4000, true},  {0xB8000, 4001, false}, {0xF0000, 0x10000, true},
        {0xFFFF0, 0x11, false}, {0x500, 4, false},      {0xFFFFFFFF, 1, true},
        {0xFFFFFFFF, 2, false}, {0xF0000, 0, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(!board->map(c.address, c.length).empty(), c.mapped) << vsim::hex(c.address) << "+" << c.length;
}

// Every read width on a port no device claimed gives all ones at that width. Each access, reads
// and the write alike, adds one log entry of kind port-read or port-write, and the written value
// is logged as a hex string.
TEST(MachinePorts, UnclaimedPortsReadAllOnesAndAreLogged) {
    auto board = vtest::presetBoard();
    EXPECT_EQ(board->inPort8(0x3F0), 0xFF);
    EXPECT_EQ(board->inPort16(0x3F0), 0xFFFF);
    EXPECT_EQ(board->inPort32(0x3F0), 0xFFFFFFFFu);
    board->outPort8(0x3F0, 0x12);
    EXPECT_EQ(board->log().ofKind("port-read").size(), 3u);
    ASSERT_EQ(board->log().ofKind("port-write").size(), 1u);
    EXPECT_EQ((*board->log().ofKind("port-write")[0])["value"], "0x12");
}

// The "no-super-io" preset leaves 0x2E and 0x2F free, so the test can claim both. The read handler
// answers 0x5A only for 0x2F, and the write handler records each write it gets. A second claim
// covering 0x2F throws ConfigError, so two claims cannot overlap.
TEST(MachinePorts, ClaimedPortsReachTheirDevice) {
    auto board = vtest::presetBoard("no-super-io");  // 0x2E/0x2F are free there
    std::vector<std::pair<vq::u16, vq::u32>> writes;
    board->claimPorts(0x2E, 2, "test", {[](vq::u16 port, unsigned) -> vq::u32 { return port == 0x2F ? 0x5A : 0; },
                                        [&](vq::u16 port, vq::u32 v, unsigned) { writes.emplace_back(port, v); }});
    board->outPort8(0x2E, 0x87);
    EXPECT_EQ(board->inPort8(0x2F), 0x5A);
    EXPECT_THAT(writes, testing::ElementsAre(std::make_pair(vq::u16{0x2E}, vq::u32{0x87})));
    EXPECT_THROW(board->claimPorts(0x2F, 1, "other", {}), vsim::ConfigError);
}

// No handler is registered for command byte 0x77, yet smiOut returns normally. The call is still
// logged with EBX as an eight-digit hex string and a null handler, and it is counted in smiCalls.
TEST(MachineSmi, UnknownCommandBytesAreLoggedAndIgnored) {
    auto board = vtest::presetBoard();
    vq::SmiRegisters r;
    r.al = 0x77;
    r.dx = 0xB2;
    r.ebx = 0x1234;
    board->smiOut(r);
    const auto calls = board->log().ofKind("smi");
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ((*calls[0])["ebx"], "0x00001234");
    EXPECT_TRUE((*calls[0])["handler"].is_null());
    EXPECT_EQ(board->counters()["smiCalls"], 1u);
}

// The key list mixes numbers and a one-character string, and readKey yields 255, 0 and the
// character's code in order. When the list runs out, the run ends with waitingForKey instead of
// readKey returning, and that is the only way out of the endless loop.
TEST(MachineKeyboard, KeysAreNeverNegativeAndRunningOutWaitsForEver) {
    auto image = vtest::presetImage();
    image.config["keys"] = {255, 0, "a"};
    auto board = vtest::boardFrom(image);
    std::vector<int> keys;
    const RunResult result = runBody(*board, [&](vq::Machine& m) {
        for (;;) keys.push_back(m.readKey());
    });
    EXPECT_THAT(keys, testing::ElementsAre(255, 0, 'a'));
    EXPECT_EQ(result.outcome, Outcome::waitingForKey);
}

// A board starts with text already on screen and the cursor on the row after the last line. The
// cursorShape key sets the starting shape. Setting mode 3 clears every cell and puts the cursor
// back on row 0. Each shape read is logged with the shape it returned.
TEST(MachineVideo, TheBoardStartsWithTheScreenDosLeftAndModeThreeClearsIt) {
    auto image = vtest::presetImage();
    image.config["cursorShape"] = "0x0D0E";
    auto board = vtest::boardFrom(image);
    EXPECT_EQ(vtest::rowOf(*board, 0), "C:\\>cd \\FLASH");
    EXPECT_EQ(vtest::rowOf(*board, 6), "C:\\FLASH>velquard BIOS.ROM");
    EXPECT_EQ(vtest::attributeAt(*board, 6, 8), 0x0E);  // the prompt's colour
    EXPECT_EQ(vtest::attributeAt(*board, 6, 9), 0x07);
    EXPECT_EQ(board->cursorRow(), 7);
    EXPECT_EQ(board->cursorColumn(), 0);
    EXPECT_EQ(board->getCursorShape(), 0x0D0E);

    board->setVideoMode(3);
    // Screen bytes come in pairs, the character then its attribute. ASSERT stops at the first bad
    // cell, so one failure does not flood the output.
    for (std::size_t cell = 0; cell < vsim::screenBytes; cell += 2) {
        ASSERT_EQ(board->screen()[cell], ' ') << cell / 2;
        ASSERT_EQ(board->screen()[cell + 1], 0x07) << cell / 2;
    }
    EXPECT_EQ(board->cursorRow(), 0);
    EXPECT_EQ(board->getCursorShape(), 0x0607);  // the video BIOS sets the mode's own shape

    std::vector<std::string> reads;
    for (const auto* e : board->log().ofKind("cursor-shape-read")) reads.push_back((*e)["shape"]);
    EXPECT_THAT(reads, testing::ElementsAre("0x0D0E", "0x0607"));
}

// The lines fill rows from the top, and attribute colours every cell, rows past the last line
// included. Each colours entry recolours length cells starting at its row and column, here columns
// 78 and 79 of row 1 only. The cursor lands on the row after the last line, which is row 2.
TEST(MachineVideo, ABoardNamesTheScreenDosLeft) {
    auto image = vtest::presetImage();
    image.config["dosScreen"] = {{"lines", {"A>", "B>run"}},
                                 {"attribute", "0x1F"},
                                 {"colours", {{{"row", 1}, {"column", 78}, {"length", 2}, {"attribute", "0x4E"}}}}};
    auto board = vtest::boardFrom(image);
    EXPECT_EQ(vtest::rowOf(*board, 1), "B>run");
    EXPECT_EQ(vtest::attributeAt(*board, 0, 0), 0x1F);
    EXPECT_EQ(vtest::attributeAt(*board, 24, 79), 0x1F);
    EXPECT_EQ(vtest::attributeAt(*board, 1, 77), 0x1F);
    EXPECT_EQ(vtest::attributeAt(*board, 1, 78), 0x4E);
    EXPECT_EQ(vtest::attributeAt(*board, 1, 79), 0x4E);
    EXPECT_EQ(vtest::attributeAt(*board, 2, 0), 0x1F);
    EXPECT_EQ(board->cursorRow(), 2);

    image.config["dosScreen"] = {{"lines", std::vector<std::string>(25, "C>")}};
    EXPECT_EQ(vtest::boardFrom(image)->cursorRow(), 24);  // DOS scrolled; the cursor stays on the last row
}

// Three file faults at once. The name listed in openFails fails to open. shortReadBytes 40 lets a
// read deliver only 40 bytes, so one 100-byte item gives 0 complete items, filling bytes 0 to 39
// while byte 40 keeps its earlier zero. shortWriteBytes 10 lets only 10 one-byte items through,
// and the file on disk holds just those. The seek to the end first shows the real file is 100
// bytes long.
TEST(MachineFiles, InjectedFaults) {
    const fs::path dir = freshDirectory("files");
    fs::create_directories(dir);
    const std::string name = (dir / "image.bin").string();
    std::ofstream(name, std::ios::binary) << std::string(100, 'x');

    auto image = vtest::presetImage();
    image.config["faults"] = {{"files", {{"shortReadBytes", 40}, {"shortWriteBytes", 10}, {"openFails", {"missing.bin"}}}}};
    auto board = vtest::boardFrom(image);
    EXPECT_EQ(board->openFile("missing.bin", vq::FileMode::read), nullptr);
    vq::File* f = board->openFile(name.c_str(), vq::FileMode::read);
    ASSERT_NE(f, nullptr);
    board->seekFile(f, vq::SeekOrigin::end);
    EXPECT_EQ(board->tellFile(f), 100u);
    board->seekFile(f, vq::SeekOrigin::start);
    std::vector<vq::u8> buffer(100, 0);
    EXPECT_EQ(board->readFile(buffer.data(), 100, 1, f), 0u);  // one item of 100 bytes, short
    EXPECT_EQ(buffer[39], 'x');
    EXPECT_EQ(buffer[40], 0);
    board->closeFile(f);

    vq::File* w = board->openFile((dir / "out.bin").string().c_str(), vq::FileMode::createNew);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(board->writeFile(buffer.data(), 1, 100, w), 10u);
    board->closeFile(w);
    EXPECT_EQ(fs::file_size(dir / "out.bin"), 10u);
}

// The file operations keep DOS's rules: a new file is never made over a name
// that is taken, a delete takes only files, a rename never replaces.
TEST(MachineFiles, CreateDeleteAndRenameNeverTouchWhatHoldsTheName) {
    const fs::path dir = freshDirectory("dos-files");
    fs::create_directories(dir);
    // name builds the full path of an entry. holds reads an entry's whole content, so a change to
    // a kept file would show up as a different string.
    const auto name = [&](const char* leaf) { return (dir / leaf).string(); };
    const auto holds = [&](const char* leaf) {
        std::ifstream in(dir / leaf, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    };
    std::ofstream(name("file")) << "kept";
    std::ofstream(name("other")) << "other";
    fs::create_directory(dir / "directory");
    // Each of these entries takes a name without being a plain file: a directory, a named pipe, a
    // link to a file, and a link to nothing.
    ASSERT_EQ(::mkfifo(name("fifo").c_str(), 0600), 0);
    fs::create_symlink(dir / "file", dir / "link");
    fs::create_symlink(dir / "nowhere", dir / "dangling");
    auto board = vtest::boardFrom(vtest::presetImage());

    // For every taken name, createNew must return null and a rename of "other" onto it must fail.
    // This includes the dangling link, whose target does not exist.
    for (const char* taken : {"file", "directory", "fifo", "link", "dangling"}) {
        EXPECT_EQ(board->openFile(name(taken).c_str(), vq::FileMode::createNew), nullptr) << taken;
        EXPECT_FALSE(board->renameFile(name("other").c_str(), name(taken).c_str())) << taken;
    }
    // A delete is refused for a directory, a pipe, a dangling link and a name that does not exist.
    for (const char* notAFile : {"directory", "fifo", "dangling", "missing"})
        EXPECT_FALSE(board->removeFile(name(notAFile).c_str())) << notAFile;
    EXPECT_EQ(holds("file"), "kept");
    EXPECT_EQ(holds("other"), "other");
    EXPECT_TRUE(fs::is_fifo(dir / "fifo"));
    EXPECT_TRUE(fs::is_directory(dir / "directory"));

    // Deleting a link deletes the name, not the file it names.
    EXPECT_TRUE(board->removeFile(name("link").c_str()));
    // symlink_status looks at the link itself, so this shows the name is gone while the next check
    // shows the target is untouched.
    EXPECT_FALSE(fs::exists(fs::symlink_status(dir / "link")));
    EXPECT_EQ(holds("file"), "kept");

    vq::File* created = board->openFile(name("new").c_str(), vq::FileMode::createNew);
    ASSERT_NE(created, nullptr);
    EXPECT_TRUE(board->closeFile(created));
    EXPECT_TRUE(fs::is_regular_file(dir / "new"));
    EXPECT_TRUE(board->renameFile(name("other").c_str(), name("renamed").c_str()));
    EXPECT_EQ(holds("renamed"), "other");
    EXPECT_FALSE(fs::exists(dir / "other"));
    EXPECT_TRUE(board->faults().empty());
    // Six rename entries: the five refused in the loop and the one that succeeded, so refused
    // renames are logged too, and none of them counts as a fault.
    EXPECT_EQ(board->log().ofKind("file-rename").size(), 6u);
}

// Each case ends the run a different way from inside the body, and after stays false, so control
// never comes back to the body. run.json names the outcome and carries exitCode only for an exit,
// here with value 1.
TEST(MachineEndings, EachOutcomeEndsTheRunAndIsRecorded) {
    struct Case {
        Outcome outcome;
        std::function<void(VirtualBoard&, vq::Machine&)> body;
        const char* name;
    } cases[] = {
        {Outcome::exit, [](VirtualBoard&, vq::Machine& m) { m.exitProgram(1); }, "exit"},
        {Outcome::reset, [](VirtualBoard& b, vq::Machine&) { b.end(Outcome::reset); }, "reset"},
        {Outcome::globalReset, [](VirtualBoard& b, vq::Machine&) { b.end(Outcome::globalReset); }, "global-reset"},
        {Outcome::powerOff, [](VirtualBoard& b, vq::Machine&) { b.end(Outcome::powerOff); }, "power-off"},
        {Outcome::waitingForKey, [](VirtualBoard&, vq::Machine& m) { m.readKey(); }, "waiting-for-key"},
        {Outcome::halted, [](VirtualBoard&, vq::Machine& m) { m.halt(); }, "halted"},
    };
    for (const Case& c : cases) {
        const fs::path dir = freshDirectory(std::string("ending-") + c.name);
        vsim::createBoard(dir.string(), *vsim::findPreset("default"));
        auto board = vsim::openBoard(dir.string());
        bool after = false;
        const RunResult result = runBody(*board, [&](vq::Machine& m) {
            c.body(*board, m);
            after = true;
        });
        EXPECT_FALSE(after) << c.name;
        EXPECT_EQ(result.outcome, c.outcome) << c.name;
        vsim::saveRun(*board, dir.string(), result, {"test"});
        std::ifstream in(dir / "run.json");
        const auto run = vsim::Json::parse(in);
        EXPECT_EQ(run["outcome"], c.name);
        EXPECT_EQ(run.contains("exitCode"), c.outcome == Outcome::exit) << c.name;
        if (c.outcome == Outcome::exit) {
            EXPECT_EQ(run["exitCode"], 1);
        }
    }
}

// During a run the test changes byte 5 of chip 1 and marks the chip changed, selects chip 1 and
// moves the cursor. The inner scope drops that board before a fresh openBoard, which must see chip
// 1 selected and edited, and chip 0 still 0xFF at the same offset. The saved record holds 25
// screen lines, cursor row 3 and an events log.
TEST(BoardDirectory, RoundTripsChipsStateAndRunFiles) {
    const fs::path dir = freshDirectory("roundtrip");
    vsim::createBoard(dir.string(), *vsim::findPreset("dual-chip"));
    {
        auto board = vsim::openBoard(dir.string());
        const RunResult result = runBody(*board, [&](vq::Machine& m) {
            board->chips()[1].bytes[5] = 0x00;
            board->chips()[1].changed = true;
            board->selectChip(1);
            board->setCursorPosition(3, 0);
            m.exitProgram(0);
        });
        vsim::saveRun(*board, dir.string(), result, {"test"});
    }
    auto again = vsim::openBoard(dir.string());
    EXPECT_EQ(again->selectedChip(), 1u);
    EXPECT_EQ(again->chips()[1].bytes[5], 0x00);
    EXPECT_EQ(again->chips()[0].bytes[5], 0xFF);
    std::ifstream screen(dir / "screen.txt");
    std::string line;
    int lines = 0;
    while (std::getline(screen, line)) ++lines;
    EXPECT_EQ(lines, 25);
    std::ifstream in(dir / "run.json");
    const auto run = vsim::Json::parse(in);
    EXPECT_EQ(run["cursor"]["row"], 3);
    EXPECT_TRUE(fs::exists(dir / "events.jsonl"));
}

// Each board.json goes into a fresh directory with no flash file, and the message must contain the
// listed text. From the cases: size 1000 is refused where 65536 passes, and a chip file of "../x"
// is refused. selectedChip 1 is refused with a single chip, and key 300 is refused where 255
// passed earlier. Colour row 25 is refused, and column 70 with length 11 runs to column 80 and is
// refused on length. The last config is accepted, so it fails only on the missing flash0.bin, and
// a directory that does not exist is refused too.
TEST(BoardDirectory, BadBoardsAreRefusedNamingFileAndKey) {
    struct Case {
        const char* json;
        const char* expected;
    } cases[] = {
        {"{", "not valid JSON"},
        {"[]", "expected a JSON object"},
        {R"({"chips": []})", "key 'chips'"},
        {R"({"chips": [{"size": "abc"}]})", "key 'chips[0].size'"},
        {R"({"chips": [{"size": 1000}]})", "key 'chips[0].size'"},
        {R"({"chips": [{"size": 65536, "file": "../x"}]})", "key 'chips[0].file'"},
        {R"({"chips": [{"size": 65536}], "selectedChip": 1})", "key 'selectedChip'"},
        {R"({"chips": [{"size": 65536}], "keys": [300]})", "key 'keys[0]'"},
        {R"({"chips": [{"size": 65536}], "faults": {"files": {"openFails": 3}}})", "key 'faults.files.openFails'"},
        // A name is one character per byte: nothing above U+00FF.
        {R"({"chips": [{"size": 65536}], "faults": {"files": {"openFails": ["\u20ac.ROM"]}}})",
         "key 'faults.files.openFails[0]'"},
        {R"({"chips": [{"size": 65536}], "smiPort": "0x10000"})", "key 'smiPort'"},
        {R"({"chips": [{"size": 65536}], "dosScreen": {"lines": "C>"}})", "key 'dosScreen.lines'"},
        {R"({"chips": [{"size": 65536}], "dosScreen": {"lines": ["C>\u00e9"]}})", "key 'dosScreen.lines[0]'"},
        {R"({"chips": [{"size": 65536}], "dosScreen": {"lines": ["", "C>\t"]}})", "key 'dosScreen.lines[1]'"},
        {R"({"chips": [{"size": 65536}], "dosScreen": {"attribute": 256}})", "key 'dosScreen.attribute'"},
        {R"({"chips": [{"size": 65536}], "dosScreen": {"colours": [{"row": 25, "column": 0, "length": 1, "attribute": 7}]}})",
         "key 'dosScreen.colours[0].row'"},
        {R"({"chips": [{"size": 65536}], "dosScreen": {"colours": [{"row": 0, "column": 70, "length": 11, "attribute": 7}]}})",
         "key 'dosScreen.colours[0].length'"},
        {R"({"chips": [{"size": 65536}]})", "flash0.bin: missing"},
    };
    for (const Case& c : cases) {
        const fs::path dir = freshDirectory("bad");
        fs::create_directories(dir);
        std::ofstream(dir / "board.json") << c.json;
        try {
            vsim::openBoard(dir.string());
            ADD_FAILURE() << c.json << " was accepted";
        } catch (const vsim::ConfigError& e) {
            EXPECT_THAT(e.what(), testing::HasSubstr(c.expected)) << c.json;
            EXPECT_THAT(e.what(), testing::HasSubstr("board")) << c.json;
        }
    }
    EXPECT_THROW(vsim::openBoard((fs::path(testing::TempDir()) / "no-such-board").string()), vsim::ConfigError);
}

// Truncates a valid board's flash0.bin to 1000 bytes and expects the message to name
// chips[0].size. The inner catch checks that text and rethrows, so EXPECT_THROW still sees the
// exception.
TEST(BoardDirectory, FlashFileOfTheWrongSizeIsRefused) {
    const fs::path dir = freshDirectory("wrong-size");
    vsim::createBoard(dir.string(), *vsim::findPreset("default"));
    fs::resize_file(dir / "flash0.bin", 1000);
    EXPECT_THROW(
        {
            try {
                vsim::openBoard(dir.string());
            } catch (const vsim::ConfigError& e) {
                EXPECT_THAT(e.what(), testing::HasSubstr("chips[0].size"));
                throw;
            }
        },
        vsim::ConfigError);
}

}  // namespace
