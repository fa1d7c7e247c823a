// The programming engine on the default board: which blocks go over the wire
// in which order, what the chip holds afterwards, and what the screen says.
#include <gtest/gtest.h>

#include <algorithm>

#include "programmer/program_flash.hpp"
#include "tests/programmer_fixture.hpp"

namespace {

using namespace vtest;
using vsim::Json;

// One engine run: the image starts as a copy of the flash (or its top
// `imageBytes`), `changeImage` bends it, `changeState` sets the region policy.
struct EngineCase {
    // Used as the gtest parameter name, so in an instantiated case it must be a unique identifier.
    // Direct calls through runEngine pass an empty name because nothing reads it there.
    const char* name;
    // A merge patch applied to board.json by boardWith. The empty object leaves the default board
    // unchanged.
    Json board = Json::object();
    // The image is the top imageBytes of the flash, so it must not exceed flashBytes. For example,
    // biosBytes makes an image that covers flash offsets 0x800000 to 0xFFFFFF.
    u32 imageBytes = flashBytes;
    // The default leaves the image byte for byte equal to the chip, so only the topmost block has
    // to be programmed.
    std::function<void(std::vector<u8>& image)> changeImage = [](std::vector<u8>&) {};
    // Runs after openService and loadImage, so what it sets overrides them. The test also replays
    // it on a fresh FlashState to learn keepNonBios and nonBiosSize, so it must depend on nothing
    // but its argument.
    std::function<void(vq::FlashState&)> changeState = [](vq::FlashState&) {};
    // The expected requests, given the flash offset of the image's record block.
    std::function<std::vector<std::string>(u32 recordBlock)> expected = {};
    // The value programFlash is expected to return. When it is false the chip contents are not
    // compared, because a block that never verified holds nothing fixed.
    bool verified = true;
};

// Keeps the board alive after the run so that its chip, request log, counters and screen can be
// inspected.
struct EngineRun {
    std::unique_ptr<vsim::VirtualBoard> board;
    std::vector<u8> before;  // the chip before the run
    std::vector<u8> image;
    vsim::RunResult result;
    // Stays false if the body never reaches programFlash.
    bool verified = false;
};

// Builds the board, snapshots the chip, cuts the image from the end of that snapshot, lets the
// case change it, then runs the engine inside the program body.
EngineRun runEngine(const EngineCase& c) {
    EngineRun run;
    run.board = boardWith(c.board);
    // The snapshot is taken before the run: it is both the image source and the baseline for what
    // the engine must leave untouched.
    run.before = run.board->chips()[0].bytes;
    run.image.assign(run.before.end() - c.imageBytes, run.before.end());
    c.changeImage(run.image);
    // The body captures run by reference. State is set in the order the main sequence leaves it:
    // service open, image loaded, then the case's policy, then programFlash.
    run.result = runBody(*run.board, [&](vq::Program& program) {
        openService(program);
        loadImage(program, run.image);
        c.changeState(program.state);
        // Only the engine's return value is recorded here. The requests and the chip are read back
        // from the board afterwards.
        run.verified = vq::programFlash(program);
    });
    return run;
}

// block indexes 64 KiB blocks of the image, not of the flash. XOR with 0x5A always changes the
// byte. For a whole-chip image, block 0x90 touches offset 0x900123, flash address 0xFF900000. For
// a biosBytes image, block 0x10 lands on that same flash block.
void flipBlock(std::vector<u8>& image, u32 block) { image[std::size_t{block} * blockBytes + 0x123] ^= 0x5A; }

// With the default sizes this gives nonBiosSize 0x800000 and biosBoundary 0xFF800000. The part
// below the boundary is therefore the 128 blocks from 0xFF000000 to 0xFF7F0000.
void withNonBiosPart(vq::FlashState& state) {
    state.nonBiosPresent = 1;
    state.nonBiosSize = flashBytes - biosBytes;
    state.biosBoundary = flashBottom + state.nonBiosSize;
}

// Clears bit 0x02 of byte 28 after the record start found in the image itself, so offsets are
// image-relative. The image must hold the record.
void clearRecordFlagBit1(std::vector<u8>& image) { image[recordOffsetIn(image) + 28] &= static_cast<u8>(~0x02); }

// Formats a one-block request exactly as flashOperations prints it, for example "erase FFFF0000".
std::string at(const char* operation, u32 address) { return std::string(operation) + " " + blockAddress(address); }

// begin, the present copy's service read (if any), the topmost erase, the
// erase and write passes over `blocks` (flash addresses, ascending), then
// what the verify pass sends, and end.
std::vector<std::string> passes(std::vector<std::string> presentRead, const std::vector<u32>& blocks,
                                const std::vector<std::string>& verifying = {}) {
    // The expected sequence of a run that needs no retries beyond those passed in verifying.
    std::vector<std::string> out{"begin"};
    out.insert(out.end(), presentRead.begin(), presentRead.end());
    // The topmost block is expected to be erased before the erase pass. When 0xFFFF0000 is also in
    // blocks it appears twice, as IdenticalImage expects.
    out.push_back(at("erase", 0xFFFF0000));
    // Every erase is expected before any write, and blocks must be listed in ascending flash order
    // to match.
    for (u32 b : blocks) out.push_back(at("erase", b));
    for (u32 b : blocks) out.push_back(at("write", b));
    out.insert(out.end(), verifying.begin(), verifying.end());
    out.push_back("end");
    return out;
}

// Three retry rounds after the first erase and write, so a failing block is erased and written
// four times in all. Each round first reads the block through the service only when it lies where
// verification goes through the service. Above the boundary, verification sends no request.
std::vector<std::string> rewrittenThrice(u32 address, bool readThroughService) {
    std::vector<std::string> out;
    for (int attempt = 0; attempt < 3; ++attempt) {
        if (readThroughService) out.push_back(at("read", address));
        out.push_back(at("erase", address));
        out.push_back(at("write", address));
    }
    return out;
}

// The present copy of the part below the BIOS is read in a single request of 0x800000 bytes from
// 0xFF000000.
const std::vector<std::string> readNonBiosPart{"read FF000000+800000"};

class Engine : public testing::TestWithParam<EngineCase> {};

// Each case checks the exact request list, the verify result, that no protocol fault or board
// fault was counted, and, when verified, the whole chip.
TEST_P(Engine, SendsTheMinimumAndLeavesTheChipAsTheImageSays) {
    const EngineCase& c = GetParam();
    EngineRun run = runEngine(c);
    // Rounds the record's flash offset down to its block and adds flashBottom. A record at offset
    // 0x123456 would give 0xFF120000.
    const u32 recordBlock = static_cast<u32>(recordOffsetIn(run.before)) / blockBytes * blockBytes + flashBottom;
    EXPECT_EQ(flashOperations(*run.board), c.expected(recordBlock));
    EXPECT_EQ(run.verified, c.verified);
    // The engine must keep to the flash protocol even on the failure paths.
    EXPECT_EQ(run.board->counters()["flashProtocolFaults"], 0u);
    EXPECT_TRUE(run.board->faults().empty());
    if (!c.verified) return;
    // Whatever the engine did not program keeps what it held.
    const std::vector<u8>& chip = run.board->chips()[0].bytes;
    std::vector<u8> expectedChip = run.before;
    // A fresh state is used so that reading the policy does not depend on what the engine left in
    // the program's own state.
    vq::FlashState policy;
    c.changeState(policy);
    // Bytes below nonBiosSize stay as they were only when keepNonBios is set. Otherwise the image
    // governs from its own start.
    const u32 keptBelow = policy.keepNonBios == 1 ? policy.nonBiosSize : 0;
    // The image starts at this flash offset: 0 for a whole-chip image, 0x800000 for a biosBytes
    // one.
    const std::size_t imageStart = flashBytes - c.imageBytes;
    // Copies the image from whichever start is higher. With keepNonBios and a whole image, both
    // image and chip start at 0x800000. With a BIOS-only image, image byte 0 lands at chip offset
    // 0x800000.
    std::copy(run.image.begin() + std::max<std::size_t>(keptBelow, imageStart) - imageStart, run.image.end(),
              expectedChip.begin() + std::max<std::size_t>(keptBelow, imageStart));
    // A boolean check avoids gtest printing two 16 MiB vectors on a mismatch.
    EXPECT_TRUE(chip == expectedChip);
}

// Case names double as test names, and every expected list is built through passes, so the leading
// erase of 0xFFFF0000 holds across all of them.
INSTANTIATE_TEST_SUITE_P(
    Cases, Engine,
    testing::Values(
        // Only the last block, and the topmost block erased twice.
        EngineCase{.name = "IdenticalImage", .expected = [](u32) { return passes({}, {0xFFFF0000}); }},
        EngineCase{.name = "ChangedBlocksOnly",
                   .changeImage = [](std::vector<u8>& i) { flipBlock(i, 0xA3); flipBlock(i, 0x90); },
                   .expected = [](u32) { return passes({}, {0xFF900000, 0xFFA30000, 0xFFFF0000}); }},
        EngineCase{.name = "NonBiosBlockProgrammedLikeTheRest",
                   .changeImage = [](std::vector<u8>& i) { flipBlock(i, 0x02); },
                   .changeState = withNonBiosPart,
                   .expected = [](u32) { return passes({}, {0xFF020000, 0xFFFF0000}); }},
        EngineCase{.name = "RecordFlagBit1ClearRewritesEveryBlockBelowTheBios",
                   .changeImage = clearRecordFlagBit1,
                   .changeState = withNonBiosPart,
                   .expected =
                       [](u32 recordBlock) {
                           // With the flag bit cleared and a non-BIOS part, all 0x800000 / 0x10000
                           // = 128 blocks below the boundary are expected even though none of them
                           // differs.
                           std::vector<u32> blocks;
                           for (u32 b = 0; b < 128; ++b) blocks.push_back(flashBottom + b * blockBytes);
                           // The record block differs because its flag byte was cleared. Listing
                           // it after the 128 low blocks assumes the record lies in the BIOS part,
                           // below the topmost block.
                           blocks.push_back(recordBlock);
                           blocks.push_back(0xFFFF0000);
                           return passes({}, blocks);
                       }},
        EngineCase{.name = "KeepNonBiosWinsOverRecordFlagBit1",
                   .changeImage = [](std::vector<u8>& i) { clearRecordFlagBit1(i); flipBlock(i, 0x02); flipBlock(i, 0x90); },
                   .changeState = [](vq::FlashState& s) { withNonBiosPart(s); s.keepNonBios = 1; },
                   .expected = [](u32 recordBlock) { return passes({}, {0xFF900000, recordBlock, 0xFFFF0000}); }},
        EngineCase{.name = "NonBiosPartReadAndVerifiedThroughTheService",
                   .changeImage = [](std::vector<u8>& i) { flipBlock(i, 0x02); flipBlock(i, 0x90); },
                   .changeState = [](vq::FlashState& s) { withNonBiosPart(s); s.nonBiosViaService = 1; },
                   .expected =
                       [](u32) {
                           // The present copy is read before the first erase. Only the changed
                           // block below the boundary is read back through the service; 0xFF900000
                           // is checked through the window without a request.
                           return passes(readNonBiosPart, {0xFF020000, 0xFF900000, 0xFFFF0000}, {at("read", 0xFF020000)});
                       }},
        EngineCase{.name = "NonBiosViaServiceButKeptIsNeverRead",
                   .changeImage = [](std::vector<u8>& i) { flipBlock(i, 0x02); flipBlock(i, 0x90); },
                   .changeState = [](vq::FlashState& s) { withNonBiosPart(s); s.nonBiosViaService = 1; s.keepNonBios = 1; },
                   .expected = [](u32) { return passes({}, {0xFF900000, 0xFFFF0000}); }},
        // The range starts at the BIOS part: nothing is read through the
        // service, nothing is forced, and the part below stays as it is.
        EngineCase{.name = "BiosOnlyImageOnAFlashWithANonBiosPart",
                   .imageBytes = biosBytes,
                   .changeImage = [](std::vector<u8>& i) { clearRecordFlagBit1(i); flipBlock(i, 0x10); },
                   .changeState = [](vq::FlashState& s) { withNonBiosPart(s); s.nonBiosViaService = 1; },
                   .expected = [](u32 recordBlock) { return passes({}, {0xFF900000, recordBlock, 0xFFFF0000}); }},
        EngineCase{.name = "VerifiesOnTheSecondAttempt",
                   .board = {{"flashService", {{"faults", {{"programFails", {{{"offset", "0x900000"}, {"failures", 1}}}}}}}}},
                   .changeImage = [](std::vector<u8>& i) { flipBlock(i, 0x90); },
                   .expected =
                       [](u32) {
                           // The board fails the first programming of offset 0x900000 once, so the
                           // verify pass adds a single erase and write of that block, after which
                           // it verifies.
                           return passes({}, {0xFF900000, 0xFFFF0000}, {at("erase", 0xFF900000), at("write", 0xFF900000)});
                       }},
        // Erased and written four times, read three times, then reported.
        EngineCase{.name = "BlockThatNeverVerifies",
                   .board = {{"flashService", {{"faults", {{"programFails", {{{"offset", "0x900000"}}}}}}}}},
                   .changeImage = [](std::vector<u8>& i) { flipBlock(i, 0x90); },
                   .expected =
                       [](u32) { return passes({}, {0xFF900000, 0xFFFF0000}, rewrittenThrice(0xFF900000, false)); },
                   .verified = false},
        EngineCase{.name = "BlockBelowTheBoundaryThatNeverVerifies",
                   .board = {{"flashService", {{"faults", {{"programFails", {{{"offset", "0x20000"}}}}}}}}},
                   .changeImage = [](std::vector<u8>& i) { flipBlock(i, 0x02); },
                   .changeState = [](vq::FlashState& s) { withNonBiosPart(s); s.nonBiosViaService = 1; },
                   .expected =
                       [](u32) {
                           // Below the boundary, each of the three retry rounds begins with a
                           // service read, unlike the window-verified case above.
                           return passes(readNonBiosPart, {0xFF020000, 0xFFFF0000}, rewrittenThrice(0xFF020000, true));
                       },
                   .verified = false}),
    [](const auto& info) { return std::string(info.param.name); });

// Flipping one block is enough to get a full run. 16384 is 0x1000000 bytes in KiB.
TEST(EngineScreen, ProgressOnOneRowEndsAtTheRangeInKilobytes) {
    EngineRun run = runEngine({.name = "", .changeImage = [](std::vector<u8>& i) { flipBlock(i, 0x40); }});
    ASSERT_TRUE(run.verified);
    EXPECT_EQ(rowOf(*run.board, 2), "   Verifying BIOS(KB) :          16384");
    // "16384" sits at columns 33 to 37, drawn with attribute 15, while column 32 just before it
    // keeps attribute 7.
    for (int column = 33; column < 38; ++column) EXPECT_EQ(attributeAt(*run.board, 2, column), 15) << column;
    EXPECT_EQ(attributeAt(*run.board, 2, 32), 7);
    // A successful run writes nothing below the progress row.
    EXPECT_EQ(rowOf(*run.board, 3), "");
}

// Both blocks fail every time. The report counts 2 and names 0xFF900000 first, because it is the
// lower address, whatever order the flips were applied in.
TEST(EngineScreen, ABlockThatNeverVerifiesIsReportedWithItsAddress) {
    EngineRun run = runEngine({.name = "",
                               .board = {{"flashService",
                                          {{"faults", {{"programFails", {{{"offset", "0x900000"}}, {{"offset", "0xA10000"}}}}}}}}},
                               .changeImage = [](std::vector<u8>& i) { flipBlock(i, 0xA1); flipBlock(i, 0x90); }});
    EXPECT_FALSE(run.verified);
    EXPECT_EQ(rowOf(*run.board, 2), "   Verifying BIOS(KB) :          16384");
    EXPECT_EQ(rowOf(*run.board, 3), "   !!! Verify failed: 2 block(s) still differ, first at 0xFF900000 !!!");
    EXPECT_EQ(rowOf(*run.board, 4), "   The flash does not hold the new BIOS. Run the update again before restarting.");
}

// Two blocks below the boundary get the same new bytes; the second never
// takes them, and the service falls silent from its first verify read on.
// A read that got no answer must not pass on what the first block left in
// the buffer.
TEST(EngineVerify, AReadTheServiceDoesNotAnswerNeverPassesABlock) {
    // Flash offsets 0x100000 and 0x110000 get the identical pattern i*7+3. Stale bytes left in the
    // buffer by the first block's read would therefore match what the second block should hold.
    const auto samePattern = [](std::vector<u8>& image) {
        for (std::size_t i = 0; i < blockBytes; ++i)
            image[0x100000 + i] = image[0x110000 + i] = static_cast<u8>(i * 7 + 3);
    };
    // Both blocks lie below 0xFF800000, so both are verified by service reads.
    const auto viaService = [](vq::FlashState& s) { withNonBiosPart(s); s.nonBiosViaService = 1; };
    const Json programFails = {{"offset", "0x110000"}};
    // Where the second block's first verify read falls among the requests.
    const EngineRun dry = runEngine({.name = "", .board = {{"flashService", {{"faults", {{"programFails", {programFails}}}}}}},
                                     .changeImage = samePattern, .changeState = viaService});
    const std::vector<std::string> sent = flashOperations(*dry.board);
    const auto read = std::find(sent.begin(), sent.end(), at("read", 0xFF110000));
    ASSERT_NE(read, sent.end());
    // The 0-based index plus one is the value given as silentFrom, per the comment above, so the
    // service stops answering from that read on.
    const auto silentFrom = static_cast<std::uint64_t>(read - sent.begin()) + 1;

    const EngineRun run = runEngine(
        {.name = "",
         .board = {{"flashService", {{"faults", {{"programFails", {programFails}}, {"silentFrom", silentFrom}}}}}},
         .changeImage = samePattern, .changeState = viaService});
    // With no answer, the block must be counted as differing rather than passed on the first
    // block's leftover bytes.
    EXPECT_FALSE(run.verified);
    EXPECT_EQ(rowOf(*run.board, 3), "   !!! Verify failed: 1 block(s) still differ, first at 0xFF110000 !!!");
    // The programming fault leaves 0xFF110000 erased, so all of its 64 KiB still read 0xFF.
    EXPECT_TRUE(std::all_of(run.board->chips()[0].bytes.begin() + 0x110000,
                            run.board->chips()[0].bytes.begin() + 0x120000, [](u8 b) { return b == 0xFF; }));
}

// ---------------------------------------------------------------- refusals

struct RefusalCase {
    // Names the instantiated test, so it must be a unique identifier.
    const char* name;
    Json board;
    std::function<void(vq::FlashState&)> changeState;
    // Expected on screen row 2, after the three-space indent the test adds.
    const char* message;
};

class EngineRefusal : public testing::TestWithParam<RefusalCase> {};

// Block 0x90 is flipped so there would be work to do. Each refusal must then send no request,
// leave the chip as it was, and show its message.
TEST_P(EngineRefusal, SaysWhyAndSendsNothing) {
    const RefusalCase& c = GetParam();
    EngineRun run = runEngine({.name = "",
                               .board = c.board,
                               .changeImage = [](std::vector<u8>& i) { flipBlock(i, 0x90); },
                               .changeState = c.changeState});
    EXPECT_FALSE(run.verified);
    EXPECT_TRUE(flashOperations(*run.board).empty());
    EXPECT_TRUE(run.board->chips()[0].bytes == run.before);
    EXPECT_EQ(rowOf(*run.board, 2), std::string("   ") + c.message);
    EXPECT_TRUE(run.board->faults().empty());
}

// The size cases break one check each. 0xFF8000 is not a whole number of 64 KiB blocks, and an
// imageSize or romSize of 0x800000 is smaller than the 0x1000000-byte range.
INSTANTIATE_TEST_SUITE_P(
    Cases, EngineRefusal,
    testing::Values(
        RefusalCase{"NoProgramSize", Json::object(), [](vq::FlashState& s) { s.programSize = 0; }, "!!! BIOS Size Mismatch !!!"},
        RefusalCase{"ProgramSizeNotWholeBlocks", Json::object(), [](vq::FlashState& s) { s.programSize = 0xFF8000; },
                    "!!! BIOS Size Mismatch !!!"},
        RefusalCase{"NoBlockSize", Json::object(), [](vq::FlashState& s) { s.blockSize = 0; }, "!!! BIOS Size Mismatch !!!"},
        RefusalCase{"RangeLargerThanTheImage", Json::object(), [](vq::FlashState& s) { s.imageSize = biosBytes; },
                    "!!! BIOS Size Mismatch !!!"},
        RefusalCase{"RangeLargerThanTheFlash", Json::object(), [](vq::FlashState& s) { s.romSize = biosBytes; },
                    "!!! BIOS Size Mismatch !!!"},
        // The request block and the image are the first two allocations; the
        // window shows the whole range here, so no present copy is asked for
        // and the change map and the read-back buffer come next.
        RefusalCase{"NoMemoryForTheBuffers", {{"faults", {{"heap", {{"failFrom", 3}}}}}}, [](vq::FlashState&) {},
                    "!!! Not enough memory !!!"},
        RefusalCase{"NoMemoryForTheReadBackBuffer", {{"faults", {{"heap", {{"failFrom", 4}}}}}}, [](vq::FlashState&) {},
                    "!!! Not enough memory !!!"},
        // Below the BIOS through the service: the present copy is asked for first.
        RefusalCase{"NoMemoryForThePresentCopy", {{"faults", {{"heap", {{"failFrom", 3}}}}}},
                    [](vq::FlashState& s) {
                        // Only these two fields are set. With failFrom 3 the failing allocation is
                        // the present copy, so the refusal comes before any request.
                        s.nonBiosViaService = 1;
                        s.nonBiosSize = 0x800000;
                    },
                    "!!! Not enough memory !!!"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
