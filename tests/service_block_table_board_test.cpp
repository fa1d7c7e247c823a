// The virtual board's block-table firmware, driven with parameter blocks and
// tables built byte by byte at the offsets of the interface, so that these
// tests do not lean on the program's own view of them.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "sim/config.hpp"
#include "tests/support/board_fixture.hpp"

namespace {

using vq::u32;
using vq::u64;
using vq::u8;
using vsim::Json;

// One erase block, 64 KiB. The tests use it to size erases and the data buffer, and an erase of
// half a block is refused.
constexpr u32 block = 0x10000;

// Little-endian 32-bit read; bytes 01 02 03 04 give 0x04030201.
u32 read32(const u8* p) { return u32{p[0]} | u32{p[1]} << 8 | u32{p[2]} << 16 | u32{p[3]} << 24; }
// Little-endian write, lowest byte first, the inverse of read32.
void write32(u8* p, u32 v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<u8>(v >> (8 * i));
}

// The block-table board with a parameter block, a 64 KiB table and a 128 KiB
// data buffer on its heap.
class Bench {
public:
    // The parameter block has 17 bytes: four 32-bit words and a status byte. The data buffer is
    // filled with 0x5C, so a read that copied nothing, or copied less than asked, shows as
    // untouched bytes.
    explicit Bench(const Json& changes = Json::object()) {
        vsim::BoardImage image = vtest::presetImage("block-table");
        image.config.merge_patch(changes);
        board = vtest::boardFrom(image);
        params = board->allocate(17);
        std::fill_n(params, 17, u8{0});
        table = board->allocate(0x10000);
        data = board->allocate(2 * block);
        std::fill_n(data, 2 * block, u8{0x5C});
    }

    // Raises an SMI with the command in AL, port 0xB2 in DX and the block's physical address in
    // EBX. It returns the board's last "block-command" log event, which is how every test observes
    // the firmware's answer.
    const Json& call(u8 command, const u8* at) {
        vq::SmiRegisters registers;
        registers.al = command;
        registers.dx = 0xB2;
        registers.ebx = board->physicalAddress(at);
        board->smiOut(registers);
        return *board->log().ofKind("block-command").back();
    }

    // The parameter block as the program would send it: the fields, then the status byte preset to 0xEE.
    const Json& region(u8 command, u32 start, u32 length, u32 buffer, u32 reserved = 0) {
        // The parameter block layout is: buffer at 0, reserved at 4, start at 8, length at 12 and
        // status at 16. Presetting the status to 0xEE lets a test tell a status the firmware wrote
        // from one it left alone.
        write32(params, buffer);
        write32(params + 4, reserved);
        write32(params + 8, start);
        write32(params + 12, length);
        params[16] = 0xEE;
        return call(command, params);
    }
    // Used by open and close, which only reset the status. The words from the previous region call
    // stay in the block; the open test's raw dump shows them all zero.
    const Json& bare(u8 command) {
        params[16] = 0xEE;
        return call(command, params);
    }
    const Json& open() { return bare(0x20); }
    const Json& close() { return bare(0x24); }
    // The commands are 0x20 open, 0x21 read, 0x22 erase, 0x23 write and 0x24 close, with 0x25 for
    // layout. Erase passes 0 as the buffer, since it moves no data.
    const Json& read(u32 start, u32 length) { return region(0x21, start, length, board->physicalAddress(data)); }
    const Json& erase(u32 start, u32 length) { return region(0x22, start, length, 0); }
    const Json& write(u32 start, u32 length) { return region(0x23, start, length, board->physicalAddress(data)); }

    // Asks for the table with `size` in its first word and 0xAA everywhere else.
    const Json& layout(u32 size = 0x10000) {
        // Only the first word is set, to the size the program allows. Every other 0xAA byte
        // therefore exposes what the firmware wrote, or shows that it wrote nothing.
        std::fill_n(table, 0x10000, u8{0xAA});
        write32(table, size);
        return call(0x25, table);
    }

    // The chip's byte vector is returned by reference, so tests can preset flash contents before
    // sending commands.
    std::vector<u8>& chip(unsigned index = 0) { return board->chips()[index].bytes; }
    u64 counter(const char* name) { return board->counters()[name]; }

    // params, table and data point into this board's heap, and each command passes their physical
    // addresses.
    std::unique_ptr<vsim::VirtualBoard> board;
    u8* params = nullptr;
    u8* table = nullptr;
    u8* data = nullptr;
};

// ---------------------------------------------------------------- configuration

struct ConfigCase {
    const char* name;
    Json changes;
    const char* key;
};

class BlockTableConfig : public testing::TestWithParam<ConfigCase> {};

// Only the blockTable object is patched here. The message must name the key as "key '<key>'", and
// the full text is streamed when it does not.
TEST_P(BlockTableConfig, ABadKeyIsRefusedByName) {
    vsim::BoardImage image = vtest::presetImage("block-table");
    image.config["blockTable"].merge_patch(GetParam().changes);
    try {
        vtest::boardFrom(image);
        FAIL() << "accepted";
    } catch (const vsim::ConfigError& e) {
        EXPECT_NE(std::string(e.what()).find(std::string("key '") + GetParam().key + "'"), std::string::npos) << e.what();
    }
}

// The limits each case breaks are: 0x100000000 is 2^32, one past 32 bits; 256 is one past a byte;
// 65536 is one past 16 bits. A status fault on 0x25, the layout command, is refused, and readFails
// may name only chips the board has.
INSTANTIATE_TEST_SUITE_P(
    Keys, BlockTableConfig,
    testing::Values(ConfigCase{"RegionsNotAList", {{"regions", 5}}, "blockTable.regions"},
                    ConfigCase{"RegionWithoutLength", {{"regions", {{{"start", 0}, {"type", 127}}}}}, "blockTable.regions[0].length"},
                    ConfigCase{"StartAbove32Bits", {{"regions", {{{"start", "0x100000000"}, {"length", 1}, {"type", 1}}}}},
                               "blockTable.regions[0].start"},
                    ConfigCase{"TypeAboveAByte", {{"regions", {{{"start", 0}, {"length", 1}, {"type", 256}}}}}, "blockTable.regions[0].type"},
                    ConfigCase{"CountAbove16Bits", {{"count", 65536}}, "blockTable.count"},
                    ConfigCase{"StatusOfTheLayoutCommand", {{"faults", {{"statusUnwritten", {"0x25"}}}}}, "blockTable.faults.statusUnwritten"},
                    ConfigCase{"ReadFaultOnAMissingChip", {{"faults", {{"readFails", {{{"chip", 1}, {"offset", 0}}}}}}},
                               "blockTable.faults.readFails[0].chip"}),
    [](const auto& info) { return std::string(info.param.name); });

// 0x22 is also the block-table erase command, so the flash service may not claim it.
TEST(BlockTableConfig, TheLayoutCommandsClashWithAFlashServiceOnTheSameByte) {
    vsim::BoardImage image = vtest::presetImage("block-table");
    image.config["flashService"]["commands"] = {"0x91", "0x22"};
    EXPECT_THROW(vtest::boardFrom(image), vsim::ConfigError);
}

// ---------------------------------------------------------------- the region table

TEST(BlockTableLayout, FillsHeaderAndEntriesAtTheirOffsetsAndNothingElse) {
    Bench bench;
    // The table is allocated with exactly 0x10000 bytes, the largest size layout() passes.
    const Json& event = bench.layout();
    EXPECT_EQ(event["result"], "done");
    EXPECT_EQ(event["operation"], "layout");
    // The expected table is built as follows. The first word is the size, byte 5 is the valid
    // flag, and bytes 6-7 hold the entry count, 4, little-endian. Byte 4 and bytes 8-15 stay 0xAA.
    // Entry i sits at 16 + 9*i as start, length and a type byte, so the four entries end at byte
    // 52.
    std::vector<u8> expected(0x10000, 0xAA);
    write32(&expected[0], 0x10000);
    expected[5] = 1;
    expected[6] = 4;
    expected[7] = 0;
    const u32 entries[4][3] = {{0, 0x800000, 127}, {0x800000, 0x80000, 1}, {0x880000, 0x680000, 2}, {0xF00000, 0x100000, 3}};
    for (int i = 0; i < 4; ++i) {
        write32(&expected[16 + 9 * i], entries[i][0]);
        write32(&expected[16 + 9 * i + 4], entries[i][1]);
        expected[16 + 9 * i + 8] = static_cast<u8>(entries[i][2]);
    }
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), bench.table));
    EXPECT_TRUE(bench.board->faults().empty());
}

TEST(BlockTableLayout, WritesOnlyTheEntriesThatFitTheSizeTheProgramGave) {
    Bench bench;
    // This gives 42 bytes. A third entry would need 16 + 27 = 43, so only two fit.
    const u32 size = 16 + 2 * 9 + 8;  // room for two entries and part of a third
    const Json& event = bench.layout(size);
    EXPECT_EQ(event["entriesWritten"], 2);
    EXPECT_EQ(bench.table[6], 4);  // the count still says what the firmware has
    EXPECT_EQ(read32(bench.table + 16 + 9), 0x800000u);
    // Bytes from 34 on, past the second entry, are untouched.
    EXPECT_TRUE(std::all_of(bench.table + 16 + 18, bench.table + 0x10000, [](u8 b) { return b == 0xAA; }));
}

TEST(BlockTableLayout, ASizeBeyondTheProgramsBufferIsABoardFault) {
    Bench bench;
    // 0x10001 claims one byte more than the 64 KiB allocated. That is ignored, recorded as a board
    // fault, and nothing is written.
    EXPECT_EQ(bench.layout(0x10001)["result"], "ignored");
    EXPECT_EQ(bench.board->faults().size(), 1u);
    EXPECT_EQ(bench.table[5], 0xAA);
}

TEST(BlockTableLayout, ASizeWithoutRoomForTheHeaderIsRefused) {
    Bench bench;
    // 15 bytes cannot hold the 16-byte header. This is a protocol fault counted by the board, and
    // the table stays untouched.
    EXPECT_EQ(bench.layout(15)["result"], "protocol-fault");
    EXPECT_EQ(bench.table[5], 0xAA);
    EXPECT_EQ(bench.counter("blockProtocolFaults"), 1u);
}

TEST(BlockTableLayout, ValidByteAndCountAsTheBoardStatesThem) {
    // 7281 is 0x1C71, so bytes 6 and 7 must read 0x71 and 0x1C.
    Bench bench(Json{{"blockTable", {{"valid", 0}, {"count", 7281}}}});
    bench.layout();
    EXPECT_EQ(bench.table[5], 0);
    EXPECT_EQ(bench.table[6] | bench.table[7] << 8, 7281);
    EXPECT_EQ(bench.table[16 + 4 * 9], 0xAA);  // only the four regions it has
}

TEST(BlockTableLayout, AFirmwareWithoutATableLeavesTheBufferAsSent) {
    vsim::BoardImage image = vtest::presetImage("block-table");
    image.config["blockTable"].erase("regions");
    // The Bench's board is replaced by one without regions, and the table is reallocated on the
    // new board. Bytes 0-3 are skipped because layout() writes the size there itself.
    Bench bench;
    bench.board = vtest::boardFrom(image);
    bench.table = bench.board->allocate(0x10000);
    EXPECT_EQ(bench.layout()["result"], "no-table");
    EXPECT_TRUE(std::all_of(bench.table + 4, bench.table + 0x10000, [](u8 b) { return b == 0xAA; }));
}

TEST(BlockTableLayout, ABoardWithoutTheInterfaceHasNoHandlerForItsCommands) {
    // Commands 0x20-0x25 on port 0xB2 reach no handler on the default board, which records a null
    // "handler" for each SMI.
    auto board = vtest::presetBoard("default");
    u8* table = board->allocate(0x10000);
    for (u8 command = 0x20; command <= 0x25; ++command) {
        vq::SmiRegisters registers;
        registers.al = command;
        registers.dx = 0xB2;
        registers.ebx = board->physicalAddress(table);
        board->smiOut(registers);
        EXPECT_TRUE(board->log().ofKind("smi").back()->at("handler").is_null());
    }
    EXPECT_TRUE(board->log().ofKind("block-command").empty());
}

// ---------------------------------------------------------------- region commands

TEST(BlockTableRegions, ReadEraseWriteOnTheSelectedChipWithStatus0) {
    Bench bench;
    // The two blocks are zeroed first, so the erase visibly turns them to 0xFF.
    std::fill(bench.chip().begin() + 0x800000, bench.chip().begin() + 0x800000 + 2 * block, u8{0x00});
    const Json& open = bench.open();
    // raw is the parameter block in hex: 16 zero bytes give 32 '0' characters, followed by the
    // preset status.
    EXPECT_EQ(open["raw"], std::string(32, '0') + "EE");  // the status byte as the program preset it
    EXPECT_EQ(bench.params[16], 0);

    const Json& erase = bench.erase(0x800000, 2 * block);
    EXPECT_EQ(erase["start"], "0x800000");
    EXPECT_EQ(erase["length"], "0x20000");
    EXPECT_EQ(erase["status"], 0);
    EXPECT_EQ(bench.params[16], 0);
    EXPECT_TRUE(std::all_of(bench.chip().begin() + 0x800000, bench.chip().begin() + 0x820000, [](u8 b) { return b == 0xFF; }));

    std::fill_n(bench.data, 0x100, u8{0xF3});
    bench.write(0x800000, 0x100);
    std::fill_n(bench.data, 0x100, u8{0x3F});
    // The write is done without an erase, so each byte becomes old AND new: 0xF3 & 0x3F = 0x33.
    const Json& write = bench.write(0x800000, 0x100);  // without an erase: old AND new
    EXPECT_EQ(write["buffer"], vsim::hex(bench.board->physicalAddress(bench.data), 8));
    EXPECT_EQ(bench.chip()[0x800000], 0x33);

    std::fill_n(bench.data, 0x200, u8{0x00});
    // This read covers 0x8000FF, written as 0x33, and 0x800100, left at 0xFF by the erase. data[2]
    // stays 0 because exactly two bytes are copied.
    bench.read(0x8000FF, 2);
    EXPECT_EQ(bench.data[0], 0x33);
    EXPECT_EQ(bench.data[1], 0xFF);
    EXPECT_EQ(bench.data[2], 0x00);
    EXPECT_EQ(bench.params[16], 0);
    EXPECT_EQ(bench.close()["result"], "done");

    EXPECT_EQ(bench.counter("blockErases"), 1u);
    EXPECT_EQ(bench.counter("blockWrites"), 2u);
    EXPECT_EQ(bench.counter("blockReads"), 1u);
    EXPECT_EQ(bench.counter("blockBytesRead"), 2u);
    EXPECT_EQ(bench.counter("blockProtocolFaults"), 0u);
    EXPECT_TRUE(bench.board->faults().empty());
}

TEST(BlockTableRegions, AReadOfTheKeptRegionIsServed) {
    // Reads inside the type-127 region are served, unlike writes and erases there.
    Bench bench;
    bench.chip()[0x10] = 0x42;
    bench.open();
    EXPECT_EQ(bench.read(0x10, 1)["result"], "done");
    EXPECT_EQ(bench.data[0], 0x42);
}

TEST(BlockTableRegions, TimedAsTheRequestBlockServiceTimesTheSameFlash) {
    // Two blocks take at least 2 * 150,000,000 units of the board clock, and less than 1,000,000
    // units more.
    Bench bench;
    bench.open();
    const u64 before = bench.board->now();
    bench.erase(0x800000, 2 * block);
    EXPECT_GE(bench.board->now() - before, 2 * 150'000'000ull);
    EXPECT_LT(bench.board->now() - before, 2 * 150'000'000ull + 1'000'000);
}

// A case gives the command, whether to open first, the region and the reserved word, plus whether
// a run fault is expected.
struct RefusalCase {
    const char* name;
    bool open;
    u8 command;
    u32 start;
    u32 length;
    u32 reserved;
    // The program's mistake on any board (the bracket, the reserved word),
    // which fails the run, as the flash service's bracket faults do; the
    // others can come from a board that disagrees with itself.
    bool runFault;
};

class BlockTableRefusal : public testing::TestWithParam<RefusalCase> {};

// The chip is zeroed, and its changed flag must stay false. The status must be a non-zero value
// the firmware wrote itself, not the 0xEE preset.
TEST_P(BlockTableRefusal, IsAProtocolFaultAnsweredWithANonZeroStatusThatDoesNothing) {
    const RefusalCase& c = GetParam();
    Bench bench;
    std::fill(bench.chip().begin(), bench.chip().end(), u8{0x00});
    if (c.open) bench.open();
    std::fill_n(bench.data, 2 * block, u8{0x00});
    const Json& event = bench.region(c.command, c.start, c.length, bench.board->physicalAddress(bench.data), c.reserved);
    EXPECT_EQ(event["result"], "protocol-fault");
    EXPECT_NE(bench.params[16], 0);
    EXPECT_NE(bench.params[16], 0xEE);
    EXPECT_FALSE(bench.board->chips()[0].changed);
    EXPECT_EQ(bench.counter("blockProtocolFaults"), 1u);
    EXPECT_EQ(bench.board->faults().size(), c.runFault ? 1u : 0u);
}

// The region arithmetic in these cases is as follows. 0x7FFF00 + 0x100 ends at 0x800000, inside
// the kept region. 0x7F0000 + 0x20000 starts in the kept region. 0xFFFF00 + 0x200 reaches
// 0x1000100, past the last table entry's end at 0x1000000. 0xFFFFFFF0 + 0x20 wraps to 0x10 in 32
// bits.
INSTANTIATE_TEST_SUITE_P(
    Commands, BlockTableRefusal,
    testing::Values(RefusalCase{"ReadWithoutOpen", false, 0x21, 0x800000, 16, 0, true},
                    RefusalCase{"EraseWithoutOpen", false, 0x22, 0x800000, block, 0, true},
                    RefusalCase{"WriteOfTheKeptRegion", true, 0x23, 0x7FFF00, 0x100, 0, false},
                    RefusalCase{"EraseReachingIntoTheKeptRegion", true, 0x22, 0x7F0000, 2 * block, 0, false},
                    RefusalCase{"EraseOfPartOfABlock", true, 0x22, 0x800000, block / 2, 0, false},
                    RefusalCase{"WritePastTheChip", true, 0x23, 0xFFFF00, 0x200, 0, false},
                    RefusalCase{"ReadWrappingPast32Bits", true, 0x21, 0xFFFFFFF0, 0x20, 0, false},
                    RefusalCase{"ReservedWordNotZero", true, 0x23, 0x800000, 16, 1, true}),
    [](const auto& info) { return std::string(info.param.name); });

// A second bracket needs its own open: a close without one, or a region
// command after the close, fails the run. (An open inside an open bracket
// is served: the program's own sequence opens again before programming.)
TEST(BlockTableRegions, BracketMistakesAreRunFaults) {
    // A close with no open is answered with status 1 and one run fault. A second open inside the
    // bracket is served, and a read after the close adds a second fault with the message shown.
    Bench bench;
    EXPECT_EQ(bench.close()["result"], "protocol-fault");
    EXPECT_EQ(bench.params[16], 1);
    EXPECT_EQ(bench.board->faults().size(), 1u);
    bench.open();
    EXPECT_EQ(bench.open()["result"], "done");
    EXPECT_EQ(bench.close()["result"], "done");
    EXPECT_EQ(bench.read(0x800000, 16)["result"], "protocol-fault");
    EXPECT_EQ(bench.board->faults().size(), 2u);
    EXPECT_EQ(bench.board->faults().back(), "block-table firmware: read outside an open/close bracket");
}

// ---------------------------------------------------------------- faults

TEST(BlockTableFaults, TheFlashServicesBlockFaultsCountAttemptsMadeThroughEitherInterface) {
    // The erase of two blocks from 0x800000 meets the first of the two failures at 0x810000, which
    // stays 0x00 while the status is 2. The request-block call erasing 0xFF810000 uses up the
    // second failure, since the byte is still 0x00 after it. Only then does the block-table erase
    // succeed.
    Bench bench(Json{{"flashService", {{"faults", {{"eraseFails", {{{"offset", "0x810000"}, {"failures", 2}}}}}}}}});
    std::fill(bench.chip().begin() + 0x800000, bench.chip().begin() + 0x820000, u8{0});
    bench.open();
    const Json& failed = bench.erase(0x800000, 2 * block);
    EXPECT_EQ(failed["result"], "failed");
    EXPECT_EQ(failed["failedBlocks"], Json::array({"0x810000"}));
    EXPECT_EQ(bench.params[16], 2);
    EXPECT_EQ(bench.chip()[0x810000], 0x00);

    // The second attempt through the request-block service uses up the fault.
    u8* request = bench.board->allocate(112);
    std::fill_n(request, 112, u8{0});
    const auto serve = [&](u32 subcode, u32 address, u32 length) {
        std::copy_n("$QXT", 4, request);
        write32(request + 4, subcode);
        write32(request + 16, address);
        write32(request + 20, length);
        bench.call(0x91, request);
    };
    serve(7, 0, 0);
    serve(5, 0xFF810000, block);
    serve(8, 0, 0);
    EXPECT_EQ(bench.chip()[0x810000], 0x00);
    EXPECT_EQ(bench.erase(0x810000, block)["result"], "done");
    EXPECT_EQ(bench.chip()[0x810000], 0xFF);
}

TEST(BlockTableFaults, AProgramFaultAnswersAFailedWrite) {
    // The erase leaves 0xFF. The failing program step answers status 2 and leaves that byte
    // unchanged.
    Bench bench(Json{{"flashService", {{"faults", {{"programFails", {{{"offset", "0x800000"}}}}}}}}});
    bench.open();
    bench.erase(0x800000, block);
    std::fill_n(bench.data, 16, u8{0});
    EXPECT_EQ(bench.write(0x800000, 16)["result"], "failed");
    EXPECT_EQ(bench.params[16], 2);
    EXPECT_EQ(bench.chip()[0x800000], 0xFF);
}

TEST(BlockTableFaults, AFailingReadAnswersANonZeroStatusAndLeavesTheBuffer) {
    // The read at 0x880000 does not reach 0x900000. The read of 16 bytes from 0x8FFFF8 ends at
    // 0x900008 and so hits the fault: it answers status 2 and copies nothing. The retry succeeds
    // because the fault allows one failure.
    Bench bench(Json{{"blockTable", {{"faults", {{"readFails", {{{"offset", "0x900000"}, {"failures", 1}}}}}}}}});
    bench.open();
    EXPECT_EQ(bench.read(0x880000, 16)["result"], "done");  // another region
    std::fill_n(bench.data, 16, u8{0x5C});
    EXPECT_EQ(bench.read(0x8FFFF8, 16)["result"], "failed");
    EXPECT_EQ(bench.params[16], 2);
    EXPECT_EQ(bench.data[0], 0x5C);
    EXPECT_EQ(bench.read(0x8FFFF8, 16)["result"], "done");  // its one failure is used up
}

TEST(BlockTableFaults, AStatusLeftUnwrittenKeepsWhatTheProgramPreset) {
    // Only status writes for 0x21 are suppressed, so the open still writes 0. The read copies its
    // data, but the event's status is null and the preset 0xEE remains.
    Bench bench(Json{{"blockTable", {{"faults", {{"statusUnwritten", {"0x21"}}}}}}});
    bench.open();
    EXPECT_EQ(bench.params[16], 0);
    const Json& event = bench.read(0x800000, 16);
    EXPECT_EQ(event["result"], "done");  // the work is done all the same
    EXPECT_TRUE(event["status"].is_null());
    EXPECT_EQ(bench.params[16], 0xEE);
    EXPECT_EQ(bench.data[0], bench.chip()[0x800000]);
}

TEST(BlockTableFaults, ASilentFirmwareDoesNothingFromTheNthCommandOn) {
    // Counting from 1, the open is the only command served. The read leaves the status 0xEE and
    // the data 0x5C, and the later layout is ignored too.
    Bench bench(Json{{"blockTable", {{"faults", {{"silentFrom", 2}}}}}});
    bench.open();
    const Json& event = bench.read(0x800000, 16);
    EXPECT_EQ(event["result"], "ignored");
    EXPECT_EQ(bench.params[16], 0xEE);
    EXPECT_EQ(bench.data[0], 0x5C);
    EXPECT_EQ(bench.layout()["result"], "ignored");
    EXPECT_EQ(bench.table[5], 0xAA);
}

TEST(BlockTableFaults, AParameterBlockOutsideTheProgramsMemoryIsABoardFault) {
    // EBX points at 0x00300000, where the test expects no program memory. The open is ignored, and
    // one board fault is recorded.
    Bench bench;
    vq::SmiRegisters registers;
    registers.al = 0x20;
    registers.dx = 0xB2;
    registers.ebx = 0x00300000;
    bench.board->smiOut(registers);
    EXPECT_EQ(bench.board->log().ofKind("block-command").back()->at("result"), "ignored");
    EXPECT_EQ(bench.board->faults().size(), 1u);
}

}  // namespace
