// The virtual board's firmware flash service, driven with request blocks
// built byte by byte at the offsets of the interface, so that these tests do
// not lean on the program's own view of the block.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "service/handshake.hpp"
#include "sim/config.hpp"
#include "tests/support/board_fixture.hpp"

namespace {

using vq::u32;
using vq::u64;
using vq::u8;
using vsim::Json;

constexpr u32 flashBase = 0xFF000000;  // the first byte of a 16 MiB chip
constexpr u32 block = 0x10000;

// Little-endian, matching how the interface lays out its 32-bit fields.
u32 read32(const u8* p) { return u32{p[0]} | u32{p[1]} << 8 | u32{p[2]} << 16 | u32{p[3]} << 24; }
void write32(u8* p, u32 v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<u8>(v >> (8 * i));
}

// The tag is copied to offset 0 and the subcode to 4. Address, length and buffer go to 16, 20 and
// 24, and only for subcodes 4 to 6.
struct Raw {
    std::string tag;
    u32 subcode;
    u32 address = 0;
    u32 length = 0;
    u32 buffer = 0;
};

// A board with a request block and a 128 KiB data buffer on its heap.
class Bench {
public:
    // The preset's config is patched before the board is built. The request block starts zeroed,
    // and the two data blocks are filled with 0x5C so that any byte still 0x5C was never written
    // by the board.
    explicit Bench(const Json& changes = Json::object(), const std::string& preset = "default") {
        vsim::BoardImage image = vtest::presetImage(preset);
        image.config.merge_patch(changes);
        board = vtest::boardFrom(image);
        request = board->allocate(112);
        std::fill_n(request, 112, u8{0});
        data = board->allocate(2 * block);
        std::fill_n(data, 2 * block, u8{0x5C});
    }

    u32 dataAddress(u32 offset = 0) { return board->physicalAddress(data + offset); }

    // Fills the named fields and raises the SMI; the other bytes stay as they are.
    const Json& send(u8 command, const Raw& r) {
        // Only the tag's own bytes are copied, with no terminator; every tag used here has four
        // characters.
        std::copy(r.tag.begin(), r.tag.end(), request);
        write32(request + 4, r.subcode);
        // Other subcodes leave bytes 16 to 27 as they were, so a test can preset them, as the dual
        // BIOS test does with the buffer word at 24.
        if (r.subcode >= 4 && r.subcode <= 6) {
            write32(request + 16, r.address);
            write32(request + 20, r.length);
            write32(request + 24, r.buffer);
        }
        vq::SmiRegisters registers;
        registers.al = command;
        registers.dx = 0xB2;
        // EBX carries the block's physical address, the one the board reads the request from.
        registers.ebx = board->physicalAddress(request);
        board->smiOut(registers);
        // Gives the board's record of the request just raised: its result, and for transfers the
        // address, length and buffer.
        return *board->log().ofKind("flash-request").back();
    }

    // Begin is subcode 7 and end 8; read, erase and write are 4, 5 and 6. All of them go out on
    // command 0x91 with tag "$QXT".
    const Json& begin() { return send(0x91, {"$QXT", 7}); }
    const Json& end() { return send(0x91, {"$QXT", 8}); }
    const Json& read(u32 address, u32 length, u32 at = 0) { return send(0x91, {"$QXT", 4, address, length, dataAddress(at)}); }
    const Json& erase(u32 address, u32 length) { return send(0x91, {"$QXT", 5, address, length}); }
    const Json& write(u32 address, u32 length, u32 at = 0) { return send(0x91, {"$QXT", 6, address, length, dataAddress(at)}); }

    std::vector<u8>& chip(unsigned index = 0) { return board->chips()[index].bytes; }
    u64 counter(const char* name) { return board->counters()[name]; }

    std::unique_ptr<vsim::VirtualBoard> board;
    u8* request = nullptr;
    u8* data = nullptr;
};

// ---------------------------------------------------------------- configuration

struct ConfigCase {
    const char* name;
    Json changes;
    // The config path that the error text must name as "key '<path>'".
    const char* key;
};

class FlashServiceConfig : public testing::TestWithParam<ConfigCase> {};

TEST_P(FlashServiceConfig, ABadKeyIsRefusedByName) {
    vsim::BoardImage image = vtest::presetImage();
    image.config["flashService"].merge_patch(GetParam().changes);
    try {
        vtest::boardFrom(image);
        // Reached only if boardFrom accepted the config.
        FAIL() << "accepted";
    } catch (const vsim::ConfigError& e) {
        EXPECT_NE(std::string(e.what()).find(std::string("key '") + GetParam().key + "'"), std::string::npos) << e.what();
    }
}

// A 72-character part name is refused while 71 is accepted in the probe cases. The 14-byte anchor
// at 0xFFF3 would end at 0x10001, one byte past the 64 KiB segment. Offset 0x1000000 is one past a
// 16 MiB chip, and 0x91 and 145 are the same byte given twice.
INSTANTIATE_TEST_SUITE_P(
    Keys, FlashServiceConfig,
    testing::Values(ConfigCase{"ProbeAnswer", {{"probeAnswer", "third"}}, "flashService.probeAnswer"},
                    ConfigCase{"PartNameTooLong", {{"partName", std::string(72, 'x')}}, "flashService.partName"},
                    ConfigCase{"EraseBlockSize", {{"eraseBlockSize", "0x3000"}}, "flashService.eraseBlockSize"},
                    ConfigCase{"CommandTwice", {{"commands", {"0x91", 145}}}, "flashService.commands"},
                    ConfigCase{"CommandAboveAByte", {{"commands", {"0x191"}}}, "flashService.commands[0]"},
                    ConfigCase{"AnchorPastTheSegment", {{"anchorOffset", "0xFFF3"}}, "flashService.anchorOffset"},
                    ConfigCase{"FaultOnAMissingChip", {{"faults", {{"eraseFails", {{{"chip", 1}, {"offset", 0}}}}}}},
                               "flashService.faults.eraseFails[0].chip"},
                    ConfigCase{"StuckBitPastTheChip", {{"faults", {{"stuckBits", {{{"offset", "0x1000000"}, {"mask", 1}, {"value", 0}}}}}}},
                               "flashService.faults.stuckBits[0].offset"}),
    [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------- anchor

TEST(FlashServiceAnchor, NamesTheBoardsSmiPortWhereTheBoardPlacesIt) {
    vsim::BoardImage image = vtest::presetImage();
    image.config["smiPort"] = "0x1234";
    image.config["flashService"]["anchorOffset"] = "0x2345";
    auto board = vtest::boardFrom(image);
    // The anchor is 14 bytes: "$ASF", eight zeros, then the SMI port as a little-endian 16-bit
    // value, so 0x1234 appears as 0x34, 0x12.
    const std::span<u8> anchor = board->biosSegment().subspan(0x2345, 14);
    EXPECT_EQ(std::vector<u8>(anchor.begin(), anchor.end()),
              (std::vector<u8>{'$', 'A', 'S', 'F', 0, 0, 0, 0, 0, 0, 0, 0, 0x34, 0x12}));
}

TEST(FlashServiceAnchor, AbsentWhenTheBoardSaysSo) {
    auto board = vtest::presetBoard("service-no-anchor");
    const std::span<u8> segment = board->biosSegment();
    const std::string tag = "$ASF";
    // The whole segment is searched, so the tag may appear nowhere, not just not at the default
    // offset.
    EXPECT_EQ(std::search(segment.begin(), segment.end(), tag.begin(), tag.end()), segment.end());
}

// ---------------------------------------------------------------- probe

struct ProbeAnswerCase {
    const char* name;
    const char* preset;
    Json changes;
    bool answered;
    u32 status;
    u32 error;
    std::string part;  // "" when the answer names no part
};

class FlashServiceProbe : public testing::TestWithParam<ProbeAnswerCase> {};

TEST_P(FlashServiceProbe, AnswersAsTheBoardSaysAndTouchesNoOtherByte) {
    const ProbeAnswerCase& c = GetParam();
    Bench bench(c.changes, c.preset);
    // Every byte from 8 on is preset to 0xEE, so a byte the answer wrote at the wrong place or too
    // far shows.
    std::fill_n(bench.request + 8, 104, u8{0xEE});  // bytes the answer must not touch stay 0xEE
    const Json& event = bench.send(0x90, {"$BDR", 0});
    std::vector<u8> expected(112, 0xEE);
    std::copy_n("$BDR", 4, expected.begin());
    // The tag stays, and the subcode word at 4 is expected to be zero.
    std::fill_n(expected.begin() + 4, 4, u8{0});
    if (c.answered) {
        // An answer writes status, error, and the three words 0x800000, 0x10000 and 0x1000000 at 8
        // to 24. A board with no answer leaves all 104 bytes at 0xEE.
        write32(&expected[8], c.status);
        write32(&expected[12], c.error);
        write32(&expected[16], 0x800000);
        write32(&expected[20], 0x10000);
        write32(&expected[24], 0x1000000);
        // The part name follows a "$FPS" tag, at offset 40, with a terminator. 71 characters end
        // at 110, which puts the zero at byte 111, the last of the 112-byte block.
        if (!c.part.empty()) {
            std::copy_n("$FPS", 4, expected.begin() + 32);
            std::copy(c.part.begin(), c.part.end(), expected.begin() + 40);
            expected[40 + c.part.size()] = 0;
        }
    }
    EXPECT_EQ(std::vector<u8>(bench.request, bench.request + 112), expected);
    EXPECT_EQ(event["result"], c.answered ? "answered" : "no-answer");
    EXPECT_EQ(event["request"], "probe");
}

INSTANTIATE_TEST_SUITE_P(
    Answers, FlashServiceProbe,
    testing::Values(ProbeAnswerCase{"First", "default", Json::object(), true, vq::firstHandshake, 0, "W25Q128JV"},
                    ProbeAnswerCase{"Second", "service-second-handshake", Json::object(), true, vq::secondHandshake, 0, "W25Q128JV"},
                    ProbeAnswerCase{"WithAnError", "service-probe-error", Json::object(), true, vq::firstHandshake, 1, "W25Q128JV"},
                    ProbeAnswerCase{"NoPartTag", "service-unknown-part", Json::object(), true, vq::firstHandshake, 0, ""},
                    ProbeAnswerCase{"LongestPartName", "default", {{"flashService", {{"partName", std::string(71, 'L')}}}}, true,
                                    vq::firstHandshake, 0, std::string(71, 'L')},
                    ProbeAnswerCase{"None", "service-silent-probe", Json::object(), false, 0, 0, ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(FlashServiceProbe, TheEventKeepsTheBlockAsItWasSent) {
    Bench bench;
    const Json& event = bench.send(0x90, {"$BDR", 0});
    // The raw text is all 112 bytes as hex, which is 224 digits: the tag's four bytes, then 216
    // zeros.
    EXPECT_EQ(event["raw"], "24424452" + std::string(216, '0'));
    EXPECT_EQ(event["command"], "0x90");
    EXPECT_EQ(event["block"], vsim::hex(bench.board->physicalAddress(bench.request), 8));
    EXPECT_EQ(event["tag"], "$BDR");
}

// ---------------------------------------------------------------- command bytes and tags

TEST(FlashServiceCommands, TheProbeOnlyOn0x90AndEverythingElseOnlyOnTheConfiguredBytes) {
    // Configuring 0x91 and 0x92 does not move the probe: "$BDR" on 0x91 and a transfer on 0x90 are
    // both protocol faults, hence the count of 2, while 0x92 serves the read.
    Bench bench(Json{{"flashService", {{"commands", {"0x91", "0x92"}}}}});
    EXPECT_EQ(bench.send(0x91, {"$BDR", 0})["result"], "protocol-fault");
    EXPECT_EQ(read32(bench.request + 8), 0u);  // not answered
    std::fill_n(bench.chip().begin(), 16, u8{0x11});
    EXPECT_EQ(bench.send(0x90, {"$QXT", 4, flashBase, 16, bench.dataAddress()})["result"], "protocol-fault");
    EXPECT_EQ(bench.data[0], 0x5C);  // nothing was read
    bench.begin();
    EXPECT_EQ(bench.send(0x92, {"$QXT", 4, flashBase, 16, bench.dataAddress()})["result"], "done");
    EXPECT_EQ(bench.data[0], 0x11);
    EXPECT_EQ(bench.counter("flashProtocolFaults"), 2u);
}

TEST(FlashServiceCommands, RequestsUnderAnotherTagAreIgnored) {
    Bench bench(Json::object(), "service-second-handshake");  // its tag is "$QX1"
    const u32 buffer = bench.dataAddress();
    // The second-handshake board only serves its own tag, so the bracket has to be opened with
    // "$QX1" as well.
    bench.send(0x91, {"$QX1", 7});
    // "QX1$" holds the same characters as the right tag in another order, and is ignored as well.
    for (const char* tag : {"$QXT", "$BDR", "$RCH", "QX1$"}) {
        const Json& event = bench.send(0x91, {tag, 4, flashBase, 16, buffer});
        EXPECT_EQ(event["result"], "ignored") << tag;
        EXPECT_EQ(bench.data[0], 0x5C) << tag;
    }
    EXPECT_EQ(bench.send(0x91, {"$QX1", 3})["result"], "ignored");  // no such request
    EXPECT_EQ(bench.send(0x91, {"$QX1", 4, flashBase, 16, buffer})["result"], "done");
    // The read under the right tag overwrote the 0x5C with the chip's 0xFF.
    EXPECT_EQ(bench.data[0], 0xFF);
}

// ---------------------------------------------------------------- NOR flash

TEST(FlashServiceFlash, EraseSetsWholeBlocksWriteClearsBitsReadGivesTheChip) {
    Bench bench;
    // The first two blocks are cleared first, so the erase shows as 0xFF in block 1 while block 0
    // keeps its 0x00.
    std::fill(bench.chip().begin(), bench.chip().begin() + 2 * block, u8{0x00});
    bench.begin();
    EXPECT_EQ(bench.erase(flashBase + block, block)["result"], "done");
    EXPECT_TRUE(std::all_of(bench.chip().begin() + block, bench.chip().begin() + 2 * block, [](u8 b) { return b == 0xFF; }));
    EXPECT_EQ(bench.chip()[block - 1], 0x00);

    std::fill_n(bench.data, 0x100, u8{0xF3});
    bench.write(flashBase + block, 0x100);
    std::fill_n(bench.data, 0x100, u8{0x3F});
    bench.write(flashBase + block, 0x100);  // without an erase: old AND new
    // 0xF3 AND 0x3F gives 0x33, since a write only clears bits; byte 0x100 of the block was never
    // written and stays 0xFF.
    EXPECT_EQ(bench.chip()[block], 0x33);
    EXPECT_EQ(bench.chip()[block + 0x100], 0xFF);

    std::fill_n(bench.data, 0x200, u8{0});
    // The two bytes straddle the written range, landing at data offset 0x10: byte 0xFF of block 1
    // is 0x33 and byte 0x100 is still 0xFF. Data offset 0x12 keeps the zero from the fill, showing
    // that exactly two bytes were copied.
    const Json& read = bench.read(flashBase + block + 0xFF, 2, 0x10);
    EXPECT_EQ(read["address"], "0xFF0100FF");
    EXPECT_EQ(read["length"], "0x2");
    EXPECT_EQ(read["buffer"], vsim::hex(bench.dataAddress(0x10), 8));
    EXPECT_EQ(bench.data[0x10], 0x33);
    EXPECT_EQ(bench.data[0x11], 0xFF);
    EXPECT_EQ(bench.data[0x12], 0x00);
    bench.end();

    EXPECT_TRUE(bench.board->chips()[0].changed);
    EXPECT_EQ(bench.counter("flashErases"), 1u);
    EXPECT_EQ(bench.counter("flashWrites"), 2u);
    EXPECT_EQ(bench.counter("flashReads"), 1u);
    EXPECT_EQ(bench.counter("flashBytesErased"), block);
    // Two writes of 0x100 bytes make 0x200 bytes written.
    EXPECT_EQ(bench.counter("flashBytesWritten"), 0x200u);
    EXPECT_EQ(bench.counter("flashBytesRead"), 2u);
    EXPECT_EQ(bench.counter("flashProtocolFaults"), 0u);
    EXPECT_TRUE(bench.board->faults().empty());
}

TEST(FlashServiceFlash, WorksOnTheSelectedChip) {
    Bench bench(Json::object(), "dual-chip");
    // With chip 1 selected, address 0xFFFFFFFC maps to offset 0xFFFFFC of chip 1, while chip 0
    // keeps its byte and its changed flag stays false.
    bench.board->selectChip(1);
    const u8 untouched = bench.chip(0)[0xFFFFFC];
    bench.begin();
    std::fill_n(bench.data, 4, u8{0x00});
    bench.write(0xFFFFFFFC, 4);
    EXPECT_EQ(bench.chip(1)[0xFFFFFC], 0x00);
    EXPECT_EQ(bench.chip(0)[0xFFFFFC], untouched);
    EXPECT_FALSE(bench.board->chips()[0].changed);
}

struct RangeFaultCase {
    const char* name;
    u32 subcode;
    u32 address;
    u32 length;
};

class FlashServiceRange : public testing::TestWithParam<RangeFaultCase> {};

TEST_P(FlashServiceRange, IsAProtocolFaultThatDoesNothing) {
    Bench bench;
    // The zeroed chip would show any erase as 0xFF; the 0x5C data would show any read.
    std::fill(bench.chip().begin(), bench.chip().end(), u8{0x00});
    bench.begin();
    const RangeFaultCase& c = GetParam();
    const Json& event = bench.send(0x91, {"$QXT", c.subcode, c.address, c.length, bench.dataAddress()});
    EXPECT_EQ(event["result"], "protocol-fault");
    EXPECT_FALSE(bench.board->chips()[0].changed);
    EXPECT_TRUE(std::all_of(bench.chip().begin(), bench.chip().end(), [](u8 b) { return b == 0; }));
    EXPECT_EQ(bench.data[0], 0x5C);
    EXPECT_EQ(bench.counter("flashProtocolFaults"), 1u);
}

// 0xFFFFFFF0 + 0x20 and 0xFFFFFF00 + 0x200 overflow 32 bits, so these ranges wrap instead of
// ending above the chip; 0xFEFFFFFF is one byte below 0xFF000000.
INSTANTIATE_TEST_SUITE_P(
    Requests, FlashServiceRange,
    testing::Values(RangeFaultCase{"EraseNotOnABlockBoundary", 5, flashBase + 0x100, block},
                    RangeFaultCase{"EraseOfPartOfABlock", 5, flashBase, block / 2},
                    RangeFaultCase{"EraseBelowTheChip", 5, flashBase - block, block},
                    RangeFaultCase{"ReadStartingBelowTheChip", 4, flashBase - 1, 2},
                    RangeFaultCase{"ReadPastFourGiB", 4, 0xFFFFFFF0, 0x20},
                    RangeFaultCase{"WritePastFourGiB", 6, 0xFFFFFF00, 0x200},
                    RangeFaultCase{"WriteFarBelowTheChip", 6, 0x00100000, 0x10}),
    [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------- bracket, notify, dual BIOS

TEST(FlashServiceBracket, RequestsOutsideBeginAndEndAreServedButFailTheRun) {
    // A request outside the bracket is still carried out, but it is both a protocol fault and a
    // board fault. A second begin while a bracket is open is refused the same way, so three faults
    // are counted, in the order they happened.
    Bench bench;
    const Json& outside = bench.read(flashBase, 4);
    EXPECT_EQ(outside["result"], "protocol-fault");
    EXPECT_EQ(bench.data[0], 0xFF);  // served all the same
    EXPECT_EQ(bench.end()["result"], "protocol-fault");
    EXPECT_EQ(bench.begin()["result"], "done");
    EXPECT_EQ(bench.begin()["result"], "protocol-fault");
    EXPECT_EQ(bench.read(flashBase, 4)["result"], "done");
    EXPECT_EQ(bench.end()["result"], "done");
    EXPECT_EQ(bench.counter("flashProtocolFaults"), 3u);
    EXPECT_THAT(bench.board->faults(),
                testing::ElementsAre("flash service: read outside a begin/end bracket",
                                     "flash service: end without a begin",
                                     "flash service: begin inside an open begin/end bracket"));
}

TEST(FlashServiceBracket, EveryKindOfTransferOutsideABracketFailsTheRun) {
    // Reads, erases and writes outside a bracket each leave exactly one board fault, and a clean
    // exit 0 is then still reported as statusBoardFault.
    for (const u32 subcode : {4u, 5u, 6u}) {
        Bench bench;
        bench.send(0x91, {"$QXT", subcode, flashBase, block, bench.dataAddress()});
        EXPECT_EQ(bench.board->faults().size(), 1u) << subcode;
        EXPECT_EQ(vsim::processStatus({vsim::Outcome::exit, 0}, !bench.board->faults().empty()),
                  vsim::statusBoardFault);
    }
}

TEST(FlashServiceBracket, OtherProtocolFaultsAreTheBoardsAndDoNotFailTheRun) {
    // A board may be set up so that even a right program meets these (a
    // probe reporting another size than the chip's, say).
    Bench bench;
    bench.begin();
    // A read below the chip inside a bracket counts as a protocol fault, yet adds nothing to the
    // board's faults.
    bench.send(0x91, {"$QXT", 4, flashBase - block, 16, bench.dataAddress()});
    bench.end();
    EXPECT_EQ(bench.counter("flashProtocolFaults"), 1u);
    EXPECT_TRUE(bench.board->faults().empty());
}

TEST(FlashServiceNotify, IsRecorded) {
    Bench bench;
    // Subcode 10 needs no bracket and touches no flash; it only counts toward flashNotifies.
    const Json& event = bench.send(0x91, {"$QXT", 10});
    EXPECT_EQ(event["request"], "notify");
    EXPECT_EQ(event["result"], "done");
    EXPECT_EQ(bench.counter("flashNotifies"), 1u);
}

TEST(FlashServiceDualBios, AnswersTheConfiguredMethodByteOrNothing) {
    for (const bool answers : {true, false}) {
        Bench bench(answers ? Json{{"flashService", {{"dualBiosAnswer", 2}}}} : Json::object());
        // The status word is preset to all ones and the buffer word to data + 7. A "$RCH" request
        // with subcode 1 leaves both as set, since Raw only writes them for subcodes 4 to 6.
        write32(bench.request + 8, 0xFFFFFFFF);
        write32(bench.request + 24, bench.dataAddress(7));
        const Json& event = bench.send(0x91, {"$RCH", 1});
        EXPECT_EQ(event["result"], answers ? "answered" : "no-answer");
        EXPECT_EQ(read32(bench.request + 8), answers ? 0u : 0xFFFFFFFFu);
        // An answer clears the status to 0 and writes the single method byte 2 at data offset 7;
        // offset 8 stays 0x5C.
        EXPECT_EQ(bench.data[7], answers ? 2 : 0x5C);
        EXPECT_EQ(bench.data[8], 0x5C);
    }
}

TEST(FlashServiceMemory, ABlockOrBufferOutsideTheProgramsMemoryIsABoardFault) {
    Bench bench;
    bench.begin();
    // The buffer 0x00200000 lies outside the program's memory, so the read is ignored and a board
    // fault is recorded.
    EXPECT_EQ(bench.send(0x91, {"$QXT", 4, flashBase, 16, 0x00200000})["result"], "ignored");
    ASSERT_EQ(bench.board->faults().size(), 1u);
    vq::SmiRegisters registers;
    registers.al = 0x91;
    registers.dx = 0xB2;
    // This time the request block itself lies outside the program's memory, which is raised
    // directly and adds a second fault.
    registers.ebx = 0x00300000;
    bench.board->smiOut(registers);
    EXPECT_EQ(bench.board->faults().size(), 2u);
}

// ---------------------------------------------------------------- faults

TEST(FlashServiceFaults, ABlockFailsToEraseForItsAttemptsThenErases) {
    // Offset 0x10010 lies in block 1, 0x10000 to 0x1FFFF. For two attempts an erase of both blocks
    // erases block 0 but reports block 1 as failed, and the third attempt erases it.
    Bench bench(Json{{"flashService", {{"faults", {{"eraseFails", {{{"offset", "0x10010"}, {"failures", 2}}}}}}}}});
    std::fill(bench.chip().begin(), bench.chip().begin() + 3 * block, u8{0});
    bench.begin();
    for (int attempt = 1; attempt <= 2; ++attempt) {
        const Json& event = bench.erase(flashBase, 2 * block);
        EXPECT_EQ(event["failedBlocks"], Json::array({"0x10000"})) << attempt;
        EXPECT_EQ(bench.chip()[0], 0xFF);
        EXPECT_EQ(bench.chip()[block], 0x00) << attempt;
    }
    EXPECT_FALSE(bench.erase(flashBase + block, block).contains("failedBlocks"));
    EXPECT_EQ(bench.chip()[block], 0xFF);
}

TEST(FlashServiceFaults, ABlockThatFailsForEver) {
    // With no failure count given, both faults last for every attempt. Five erases leave block 0
    // at zero, and each 16-byte write clears the last 8 bytes of block 0 while reporting block 1,
    // whose bytes keep 0xFF.
    Bench bench(Json{{"flashService", {{"faults", {{"eraseFails", {{{"offset", 0}}}}, {"programFails", {{{"offset", "0x10000"}}}}}}}}});
    bench.begin();
    std::fill(bench.chip().begin(), bench.chip().begin() + block, u8{0});
    for (int attempt = 0; attempt < 5; ++attempt) bench.erase(flashBase, block);
    EXPECT_EQ(bench.chip()[0], 0x00);
    std::fill_n(bench.data, 2 * block, u8{0x00});
    for (int attempt = 0; attempt < 5; ++attempt) {
        const Json& event = bench.write(flashBase + block - 8, 16);  // the end of block 0, the start of block 1
        EXPECT_EQ(event["failedBlocks"], Json::array({"0x10000"}));
    }
    EXPECT_EQ(bench.chip()[block - 1], 0x00);
    EXPECT_EQ(bench.chip()[block], 0xFF);
}

TEST(FlashServiceFaults, StuckBitsHoldTheirValue) {
    // Mask 0x81 holds bits 7 and 0 at value 0x01. An erased 0xFF reads back as (0xFF & ~0x81) |
    // 0x01 = 0x7F, and a written 0x00 reads back as 0x01; byte 4, with no stuck bits, takes the
    // 0x00.
    Bench bench(Json{{"flashService", {{"faults", {{"stuckBits", {{{"offset", 5}, {"mask", "0x81"}, {"value", "0x01"}}}}}}}}});
    bench.begin();
    bench.erase(flashBase, block);
    EXPECT_EQ(bench.chip()[5], 0x7F);  // bit 7 stuck at 0, bit 0 at 1
    std::fill_n(bench.data, 8, u8{0x00});
    bench.write(flashBase, 8);
    EXPECT_EQ(bench.chip()[5], 0x01);
    EXPECT_EQ(bench.chip()[4], 0x00);
}

TEST(FlashServiceFaults, BadReadsReturnOtherDataWhileTheChipHoldsItRight) {
    // Only offsets 0x10 and 0x11 are XORed with 0x0F, so a 4-byte read from 0x0F gives A0 AF AF
    // A0, while the chip still holds 0xA0.
    Bench bench(Json{{"flashService", {{"faults", {{"badReads", {{{"offset", "0x10"}, {"length", 2}, {"xor", "0x0F"}}}}}}}}});
    std::fill_n(bench.chip().begin(), 0x20, u8{0xA0});
    bench.begin();
    bench.read(flashBase + 0x0F, 4);
    EXPECT_EQ(std::vector<u8>(bench.data, bench.data + 4), (std::vector<u8>{0xA0, 0xAF, 0xAF, 0xA0}));
    EXPECT_EQ(bench.chip()[0x10], 0xA0);
}

TEST(FlashServiceFaults, AServiceThatStopsReacting) {
    // Requests are counted from 1: the probe and the begin are served, and the third, the write,
    // is ignored, leaving the chip and the write counter untouched.
    Bench bench(Json{{"flashService", {{"faults", {{"silentFrom", 3}}}}}});
    EXPECT_EQ(bench.send(0x90, {"$BDR", 0})["result"], "answered");
    bench.begin();
    std::fill_n(bench.data, 4, u8{0});
    EXPECT_EQ(bench.write(flashBase, 4)["result"], "ignored");
    EXPECT_EQ(bench.chip()[0], 0xFF);
    EXPECT_EQ(bench.counter("flashWrites"), 0u);
}

// ---------------------------------------------------------------- time

TEST(FlashServiceTime, EraseAndProgramTakeTheirModelledTime) {
    // An end costs only the call's own time, so subtracting it leaves only the flash work. The
    // defaults are 150 ms per erased block, 700 µs per 0x100-byte page (16 pages for 0x1000 bytes)
    // and 20 ns per byte read.
    for (const bool configured : {false, true}) {
        const Json timing = configured ? Json{{"blockEraseNs", 1000000}, {"pageProgramNs", 3000}, {"readNsPerByte", 2}} : Json::object();
        Bench bench(Json{{"flashService", {{"timing", timing}}}});
        bench.begin();
        u64 t = bench.board->now();
        bench.end();
        const u64 call = bench.board->now() - t;  // port access and SMI entry, without flash work
        bench.begin();
        t = bench.board->now();
        bench.erase(flashBase, 2 * block);
        EXPECT_EQ(bench.board->now() - t - call, 2 * (configured ? 1000000u : 150000000u));
        t = bench.board->now();
        bench.write(flashBase, 0x1000);
        EXPECT_EQ(bench.board->now() - t - call, 16 * (configured ? 3000u : 700000u));
        t = bench.board->now();
        bench.read(flashBase, 0x1000);
        EXPECT_EQ(bench.board->now() - t - call, 0x1000 * (configured ? 2u : 20u));
    }
}

}  // namespace
