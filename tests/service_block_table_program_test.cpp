// Programming region by region through the block-table interface: what is
// rewritten and what is never touched, the order of the commands, the
// progress figures, and every failure reported as one.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/console.hpp"
#include "service/program_by_layout.hpp"
#include "tests/service_block_table_fixture.hpp"
#include "tests/support/program_body.hpp"

namespace {

using namespace btest;
using vq::LayoutResult;

// Runs programByLayout with `image` loaded as the main sequence loads it.
LayoutResult program(vsim::VirtualBoard& board, const std::vector<u8>& image) {
    LayoutResult result = LayoutResult::sizeMismatch;
    vtest::runBody(board, [&](vq::Program& p) {
        ASSERT_TRUE(layoutInUse(p));
        p.state.image = p.machine.allocate(static_cast<u32>(image.size()));
        std::copy(image.begin(), image.end(), p.state.image);
        p.state.imageSize = static_cast<u32>(image.size());
        result = vq::programByLayout(p);
    });
    return result;
}

int count(const std::vector<std::string>& sent, const std::string& command) {
    return static_cast<int>(std::count(sent.begin(), sent.end(), command));
}

TEST(ProgramByLayout, AnImageEqualToTheFlashCostsOneReadPerRegionInEachPass) {
    auto board = blockTableBoard();
    const std::vector<u8> image = board->chips()[0].bytes;
    EXPECT_EQ(program(*board, image), LayoutResult::verified);
    EXPECT_EQ(commands(*board), (std::vector<std::string>{"layout", "open", "read 0x800000", "read 0x880000", "read 0xF00000",
                                                          "open", "read 0x800000", "read 0x880000", "read 0xF00000", "close"}));
    EXPECT_FALSE(board->chips()[0].changed);
    // Each pass shows the start of every entry in KiB at column 33, the kept one included; the last stays.
    EXPECT_EQ(vtest::rowOf(*board, 2), "   Writing BIOS(KB) :            15360");
    EXPECT_EQ(vtest::rowOf(*board, 3), "   Verifying BIOS(KB) :          15360");
    for (int column = 33; column < 38; ++column) EXPECT_EQ(vtest::attributeAt(*board, 3, column), 15);
    EXPECT_TRUE(board->faults().empty());
}

TEST(ProgramByLayout, RewritesOnlyTheRegionsThatDifferAndNeverTheKeptOne) {
    auto board = blockTableBoard();
    const std::vector<u8> flash = board->chips()[0].bytes;
    std::vector<u8> image = flash;
    image[0x100] ^= 0xFF;       // in the type-127 region: must stay as the flash has it
    image[0x900000] ^= 0x0F;    // in the main region
    EXPECT_EQ(program(*board, image), LayoutResult::verified);
    EXPECT_EQ(commands(*board),
              (std::vector<std::string>{"layout", "open", "read 0x800000", "read 0x880000", "erase 0x880000", "write 0x880000",
                                        "read 0xF00000", "open", "read 0x800000", "read 0x880000", "read 0xF00000", "close"}));
    const std::vector<u8>& after = board->chips()[0].bytes;
    EXPECT_EQ(after[0x100], flash[0x100]);
    EXPECT_TRUE(std::equal(after.begin() + keptBytes, after.end(), image.begin() + keptBytes));
    EXPECT_EQ(board->counters()["blockProtocolFaults"], 0u);
}

TEST(ProgramByLayout, ProgressOfAnEmptyEntryIsShownAndItIsNeverSent) {
    auto board = blockTableBoard(
        {{"blockTable", {{"regions", regionList({{0, 0x800000, 127}, {0x800000, 0x800000, 1}, {0x100000, 0, 2}})}}}});
    EXPECT_EQ(program(*board, board->chips()[0].bytes), LayoutResult::verified);
    EXPECT_EQ(vtest::rowOf(*board, 2), "   Writing BIOS(KB) :            1024");  // 1048576 / 1024, over "8192"
    EXPECT_EQ(commands(*board), (std::vector<std::string>{"layout", "open", "read 0x800000", "open", "read 0x800000", "close"}));
}

TEST(ProgramByLayout, ALayoutWhoseTotalIsNotTheImageSizeProgramsNothing) {
    auto board = blockTableBoard();
    std::vector<u8> image = board->chips()[0].bytes;
    image.push_back(0xFF);  // one byte more than the layout
    EXPECT_EQ(program(*board, image), LayoutResult::sizeMismatch);
    EXPECT_EQ(commands(*board), (std::vector<std::string>{"layout"}));
    EXPECT_EQ(vtest::rowOf(*board, 2), "   !! File size not match with BIOS ROM size !!");
}

TEST(ProgramByLayout, ALayoutReachingPastTheImageIsLeftForTheRequestBlockPath) {
    // The lengths add up to the image's 8 MiB, but the second region lies past it.
    auto board = blockTableBoard({{"blockTable", {{"regions", regionList({{0, 0x400000, 127}, {0xC00000, 0x400000, 1}})}}}});
    const std::vector<u8> image(board->chips()[0].bytes.begin(), board->chips()[0].bytes.begin() + 0x800000);
    EXPECT_EQ(program(*board, image), LayoutResult::tableLeavesImage);
    EXPECT_EQ(commands(*board), (std::vector<std::string>{"layout"}));
    EXPECT_EQ(vtest::rowOf(*board, 2), "");
}

TEST(ProgramByLayout, ARegionThatNeverVerifiesIsRewrittenThreeTimesAndReported) {
    auto board = blockTableBoard({{"flashService", {{"faults", {{"programFails", {{{"offset", "0x900000"}}}}}}}}});
    std::vector<u8> image = board->chips()[0].bytes;
    image[0x900000] ^= 0x0F;
    EXPECT_EQ(program(*board, image), LayoutResult::unverified);
    const std::vector<std::string> sent = commands(*board);
    EXPECT_EQ(count(sent, "erase 0x880000"), 4);  // the write pass and three attempts
    EXPECT_EQ(count(sent, "write 0x880000"), 4);
    EXPECT_EQ(count(sent, "read 0x880000"), 4);   // the write pass, then three verify reads
    EXPECT_EQ(count(sent, "read 0xF00000"), 2);   // the others verify at once
    EXPECT_EQ(sent.back(), "close");
    EXPECT_EQ(vtest::rowOf(*board, 4), "   !!! Verify failed: 1 region(s) still differ, first at 0xFF880000 !!!");
    EXPECT_EQ(vtest::rowOf(*board, 5), "   The flash does not hold the new BIOS. Run the update again before restarting.");
}

TEST(ProgramByLayout, AReadTheFirmwareDidNotAnswerVerifiesNothing) {
    // The flash already holds the image, but no read is ever answered as done.
    auto board = blockTableBoard({{"blockTable", {{"faults", {{"statusUnwritten", {"0x21"}}}}}}});
    EXPECT_EQ(program(*board, board->chips()[0].bytes), LayoutResult::unverified);
    const std::vector<std::string> sent = commands(*board);
    EXPECT_EQ(count(sent, "read 0x800000"), 4);
    EXPECT_EQ(count(sent, "write 0x800000"), 4);
    EXPECT_EQ(vtest::rowOf(*board, 4), "   !!! Verify failed: 3 region(s) still differ, first at 0xFF800000 !!!");
}

TEST(ProgramByLayout, ARegionWhoseVerifyBufferCannotBeHadIsReported) {
    // Find the allocation of the main region's verify buffer in a clean run,
    // then make it, and every later one, fail.
    std::size_t verifyBuffer = 0;
    {
        auto board = blockTableBoard();
        program(*board, board->chips()[0].bytes);
        const auto allocations = board->log().ofKind("allocate");
        int seen = 0;
        for (std::size_t i = 0; i < allocations.size() && verifyBuffer == 0; ++i)
            if (allocations[i]->at("bytes") == 0x680000 && ++seen == 2) verifyBuffer = i + 1;
        ASSERT_NE(verifyBuffer, 0u);
    }
    auto board = blockTableBoard({{"faults", {{"heap", {{"failFrom", verifyBuffer}}}}}});
    EXPECT_EQ(program(*board, board->chips()[0].bytes), LayoutResult::unverified);
    EXPECT_EQ(vtest::rowOf(*board, 4), "   !!! Verify failed: 2 region(s) still differ, first at 0xFF880000 !!!");
    EXPECT_FALSE(board->chips()[0].changed);
}

}  // namespace
