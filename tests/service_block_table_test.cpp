// The block-table interface of the program against the block-table board:
// the bytes and order of its commands, the judgement of the region table,
// and saving and programming region by region with the board's faults.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "service/block_table.hpp"
#include "service/block_table_layout.hpp"
#include "tests/service_block_table_fixture.hpp"
#include "tests/support/program_body.hpp"

namespace {

using namespace btest;

// ---------------------------------------------------------------- the commands on the wire

struct CommandCase {
    // The case name becomes the test's suffix through the name generator of the instantiation
    // below, so each name has to be a valid, unique identifier.
    const char* name;
    // The byte the SMI must carry in AL; 0x20 also tells the test body that the case is the open
    // itself, which is why no earlier open is sent for it.
    u8 command;
    // All four commands share one signature, so each case can call its command the same way; open
    // and close drop the buffer and the entry they are given.
    u8 (*send)(vq::Program&, u8* buffer, const vq::LayoutEntry&);
    bool region;  // carries the buffer, the reserved word, start and length
};

class BlockCommand : public testing::TestWithParam<CommandCase> {};

// Each case sends its one command after startService, and after an open for every command but the
// open. It then reads only the last smi and block-command events, so that earlier open is not what
// gets checked.
TEST_P(BlockCommand, SendsItsByteWithTheParameterBlockInEbxAndAnswersTheStatus) {
    const CommandCase& c = GetParam();
    auto board = blockTableBoard();
    // Filled in inside the body, because only there can the program's pointer be turned into the
    // physical address the region commands must put in the block's first word.
    u32 bufferAddress = 0;
    // Preset to a value no command returns here, so the final check that it is 0 can only pass if
    // the call's own answer was stored.
    u8 status = 0xAA;
    vtest::runBody(*board, [&](vq::Program& p) {
        startService(p);
        // The buffer handed over starts 0x10 into the allocation, so the address in the block has
        // to be that of the pointer given, not of the allocation.
        u8* buffer = p.machine.allocate(0x100);
        bufferAddress = p.machine.physicalAddress(buffer + 0x10);
        if (c.command != 0x20) vq::blockOpen(p);
        // A start of 0x00812345 has four different bytes, so a word sent in the wrong byte order
        // would not match the expected raw text.
        status = c.send(p, buffer + 0x10, {0x00812345, 0x10, 2});
    });
    const Json& smi = *board->log().ofKind("smi").back();
    EXPECT_EQ(smi["al"], vsim::hex(c.command, 2));
    EXPECT_EQ(smi["port"], "0x00B2");
    EXPECT_EQ(smi["ecx"], "0x00000000");
    const Json& event = *board->log().ofKind("block-command").back();
    // The board's record of the block must sit at the address the program put in EBX.
    EXPECT_EQ(event["block"], smi["ebx"]);
    std::string raw;
    // Region commands carry four little-endian words: buffer, a reserved zero, start and length.
    // Each byte becomes two hex digits, with the "0x" cut off; for example, 0x00812345 gives
    // "45238100". Open and close instead carry 16 zero bytes, which is 32 '0' digits.
    if (c.region) {
        for (u32 word : {bufferAddress, 0u, 0x00812345u, 0x10u})
            for (int i = 0; i < 4; ++i) raw += vsim::hex((word >> (8 * i)) & 0xFF, 2).substr(2);
    } else {
        raw = std::string(32, '0');
    }
    EXPECT_EQ(event["raw"], raw + "FF");  // the status preset to what the firmware never answers as success
    EXPECT_EQ(event["result"], "done");
    // The board answers "done" with status 0, which the command returns.
    EXPECT_EQ(status, 0);
    // The parameter block lives on the heap for the call only.
    EXPECT_EQ(board->log().ofKind("free").back()->at("address"), smi["ebx"]);
}

INSTANTIATE_TEST_SUITE_P(
    Commands, BlockCommand,
    testing::Values(
        CommandCase{"Open", 0x20, [](vq::Program& p, u8*, const vq::LayoutEntry&) { return vq::blockOpen(p); }, false},
        CommandCase{"Read", 0x21, [](vq::Program& p, u8* b, const vq::LayoutEntry& e) { return vq::blockRead(p, b, e); }, true},
        CommandCase{"Write", 0x23, [](vq::Program& p, u8* b, const vq::LayoutEntry& e) { return vq::blockWrite(p, b, e); }, true},
        CommandCase{"Close", 0x24, [](vq::Program& p, u8*, const vq::LayoutEntry&) { return vq::blockClose(p); }, false}),
    [](const auto& info) { return std::string(info.param.name); });

// Erase puts zeros where the buffer and reserved words go. Its start 0x00810000 and length 0x20000
// appear little-endian as "00008100" and "00000200", and chip offsets 0x810000 up to 0x830000 read
// 0xFF afterwards.
TEST(BlockCommand, EraseSendsNoBufferAndTheEntrysStartAndLength) {
    auto board = blockTableBoard();
    vtest::runBody(*board, [&](vq::Program& p) {
        startService(p);
        vq::blockOpen(p);
        EXPECT_EQ(vq::blockErase(p, {0x00810000, 0x20000, 2}), 0);
    });
    const Json& event = *board->log().ofKind("block-command").back();
    EXPECT_EQ(event["raw"], "00000000" "00000000" "00008100" "00000200" "FF");
    EXPECT_TRUE(std::all_of(board->chips()[0].bytes.begin() + 0x810000, board->chips()[0].bytes.begin() + 0x830000,
                            [](u8 b) { return b == 0xFF; }));
}

// Only the statuses of 0x20 and 0x21 are left unwritten, so open and read keep the preset 0xFF and
// fail. Close, at 0x24, still succeeds.
TEST(BlockCommand, AStatusTheFirmwareNeverWritesIsNotASuccess) {
    auto board = blockTableBoard({{"blockTable", {{"faults", {{"statusUnwritten", {"0x20", "0x21"}}}}}}});
    vtest::runBody(*board, [&](vq::Program& p) {
        startService(p);
        EXPECT_NE(vq::blockOpen(p), vq::blockSuccess);
        u8* buffer = p.machine.allocate(16);
        EXPECT_NE(vq::blockRead(p, buffer, {0x800000, 16, 1}), vq::blockSuccess);
        EXPECT_EQ(vq::blockClose(p), vq::blockSuccess);
    });
}

// With the very first heap allocation failing, open gets no parameter block, returns
// blockNoAnswer, and no SMI is raised at all.
TEST(BlockCommand, WithoutMemoryForTheParameterBlockNothingIsSent) {
    auto board = blockTableBoard({{"faults", {{"heap", {{"failFrom", 1}}}}}});
    vtest::runBody(*board, [&](vq::Program& p) {
        startService(p);
        EXPECT_EQ(vq::blockOpen(p), vq::blockNoAnswer);
    });
    EXPECT_TRUE(board->log().ofKind("smi").empty());
}

// ---------------------------------------------------------------- the region table

TEST(QueryLayout, SendsA64KiBTableThatStatesItsSizeAndKeepsIt) {
    auto board = blockTableBoard();
    bool answered = false;
    vtest::runBody(*board, [&](vq::Program& p) {
        startService(p);
        answered = vq::queryLayout(p);
        ASSERT_NE(p.state.layoutTable, nullptr);
        // The table kept in state must be the very buffer whose physical address went in EBX, read
        // back from the hex text of the smi event.
        EXPECT_EQ(p.machine.physicalAddress(p.state.layoutTable), std::stoul(board->log().ofKind("smi").back()->at("ebx").get<std::string>(), nullptr, 16));
    });
    EXPECT_TRUE(answered);
    const Json& event = *board->log().ofKind("block-command").back();
    EXPECT_EQ(event["operation"], "layout");
    EXPECT_EQ(event["size"], "0x10000");
    EXPECT_EQ(board->log().ofKind("smi").back()->at("al"), "0x25");
    // The table is the first allocation, at 0x10000 bytes, which is 64 KiB.
    EXPECT_EQ(board->log().ofKind("allocate").front()->at("bytes"), 0x10000);
    EXPECT_TRUE(board->log().ofKind("free").empty());  // finish frees it, not queryLayout
    EXPECT_TRUE(board->faults().empty());
}

struct TableCase {
    const char* name;
    // Null is checked first in the test, because merge_patch with null would not remove the
    // section.
    Json blockTable;       // merged into the preset's section; null removes the section
    bool answered;         // queryLayout
    bool usable;           // layoutUsable
    // The layoutTotal that layoutUsable leaves; every unusable case expects 0.
    u32 total;
};

class LayoutTable : public testing::TestWithParam<TableCase> {};

// queryLayout decides whether an answer came; layoutUsable then judges the table. A table can be
// answered and still not be usable, as with a missing type-127 region or an entry past the flash.
TEST_P(LayoutTable, IsUsedOnlyWhenItIsFitForUse) {
    const TableCase& c = GetParam();
    vsim::BoardImage image = vtest::presetImage("block-table");
    if (c.blockTable.is_null())
        image.config.erase("blockTable");
    else
        image.config["blockTable"].merge_patch(c.blockTable);
    auto board = vtest::boardFrom(image);
    vtest::runBody(*board, [&](vq::Program& p) {
        startService(p);
        EXPECT_EQ(vq::queryLayout(p), c.answered);
        p.state.layoutTotal = 0x12345;  // layoutUsable sets it either way
        EXPECT_EQ(vq::layoutUsable(p), c.usable);
        EXPECT_EQ(p.state.layoutTotal, c.total);
    });
    EXPECT_TRUE(board->faults().empty());
}

// `times` entries that each cover the whole flash, the first of them kept.
Json wholeFlashTimes(int times) {
    // Only the first entry has type 127; every repeat has type 1 and starts at 0.
    Json out = regionList({{0, flashBytes, 127}});
    for (int i = 1; i < times; ++i) out.push_back({{"start", 0}, {"length", flashBytes}, {"type", 1}});
    return out;
}

// The one-byte-past case puts the flash end at 0x1000000. So 257 whole-flash entries sum to
// 0x101000000, which cut to 32 bits reads 0x1000000, exactly one flash, and only a sum kept wider
// than 32 bits refuses it. An empty entry starting past the end is refused even with length 0.
INSTANTIATE_TEST_SUITE_P(
    Tables, LayoutTable,
    testing::Values(
        TableCase{"TheBoardsTable", Json::object(), true, true, flashBytes},
        TableCase{"NoInterface", nullptr, false, false, 0},
        TableCase{"NoTable", {{"regions", nullptr}}, false, false, 0},
        TableCase{"NotValid", {{"valid", 0}}, false, false, 0},
        TableCase{"CountZero", {{"count", 0}}, false, false, 0},
        TableCase{"NoKeptRegion", {{"regions", regionList({{0, 0x800000, 126}, {0x800000, 0x800000, 1}})}}, true, false, 0},
        TableCase{"TotalZero", {{"regions", regionList({{0, 0, 127}, {0x800000, 0, 1}})}}, true, false, 0},
        TableCase{"KeptRegionOfLengthZeroCounts", {{"regions", regionList({{0, 0, 127}, {0x800000, 0x800000, 1}})}}, true, true,
                  0x800000},
        TableCase{"EntryReachingOneBytePastTheFlash", {{"regions", regionList({{0, 0x800000, 127}, {0x800000, 0x800001, 1}})}}, true,
                  false, 0},
        TableCase{"EmptyEntryStartingPastTheFlash", {{"regions", regionList({{0, 0x800000, 127}, {0x1000001, 0, 1}})}}, true, false,
                  0},
        TableCase{"EntryWrappingPast32Bits", {{"regions", regionList({{0, 0x800000, 127}, {0xFFFFF000, 0x2000, 1}})}}, true, false,
                  0},
        TableCase{"TotalBeyond32Bits", {{"regions", wholeFlashTimes(257)}}, true, false, 0},
        TableCase{"CountAsLargeAsTheBufferHolds", {{"count", 7280}}, true, true, flashBytes},
        TableCase{"CountOneMoreThanTheBufferHolds", {{"count", 7281}}, true, false, 0},
        TableCase{"CountOfTheLargest16BitValue", {{"count", 65535}}, true, false, 0}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
