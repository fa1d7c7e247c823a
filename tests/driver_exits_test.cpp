// finish and the fixed notices that end a run.
#include <gtest/gtest.h>

#include "core/console.hpp"
#include "core/exits.hpp"
#include "tests/support/board_fixture.hpp"
#include "tests/support/program_body.hpp"
#include "tests/support/screen_golden.hpp"

namespace {

using vsim::Outcome;
using vtest::runBody;

// The board starts with this cursor shape and the state records it as saved, so an ending shape of
// 0x0D0E shows the saved shape was put back.
constexpr vq::u16 startShape = 0x0D0E;

// The preset image with only its configured cursor shape replaced.
std::unique_ptr<vsim::VirtualBoard> boardWithCursor(vq::u16 shape) {
    auto image = vtest::presetImage();
    image.config["cursorShape"] = shape;
    return vtest::boardFrom(image);
}

// A notice entry point and the first of the three lines it prints.
struct NoticeCase {
    const char* name;
    void (*notice)(vq::Program&);
    const char* firstLine;
};

class Notice : public testing::TestWithParam<NoticeCase> {};

// With state.row at 5, the notice takes rows 6 to 8. The expected end has code 1 and the cursor on
// row 9, column 0, just below it.
TEST_P(Notice, PrintsThreeLinesBelowTheLastAndEndsWithCode1) {
    auto board = boardWithCursor(startShape);
    const auto result = runBody(*board, [](vq::Program& p) {
        p.state.savedCursor = startShape;
        p.state.row = 5;
        GetParam().notice(p);
    });
    EXPECT_TRUE(vtest::screenIs(*board, {{"", "", "", "", "", "", std::string("   ") + GetParam().firstLine,
                                          "   Ask your vendor or visit Tessarin Website(https://tessarin.example.com)",
                                          "   for an updated one!"}}));
    EXPECT_TRUE(vtest::endedWith(*board, result, {Outcome::exit, 1, 9, 0, startShape}));
}

INSTANTIATE_TEST_SUITE_P(Both, Notice,
                         testing::Values(NoticeCase{"utility", vq::utilityOutdated, "The current Flash Utility is outdated."},
                                         NoticeCase{"image", vq::imageOutdated, "The current BIOS image is outdated."}),
                         [](const auto& info) { return std::string(info.param.name); });

// The three run-long buffers are freed in the order layout table, image, request. Their addresses
// are collected in that order and compared one by one with the "free" log. The 16-byte block is
// not among them, so exactly three frees are expected.
TEST(Finish, FreesTheRunLongBuffersThatAreSetAndRestoresTheCursor) {
    auto board = boardWithCursor(startShape);
    std::vector<vq::u32> addresses;
    const auto result = runBody(*board, [&](vq::Program& p) {
        p.state.savedCursor = startShape;
        p.state.row = 3;
        p.state.request = p.machine.allocate(112);
        p.state.image = p.machine.allocate(4096);
        p.state.layoutTable = p.machine.allocate(64);
        for (const vq::u8* block : {p.state.layoutTable, p.state.image, p.state.request})
            addresses.push_back(p.machine.physicalAddress(block));
        vq::u8* kept = p.machine.allocate(16);  // not a run-long buffer: the end of the process takes it
        (void)kept;
        vq::finish(p, 0);
    });
    EXPECT_TRUE(vtest::endedWith(*board, result, {Outcome::exit, 0, 4, 0, startShape}));
    std::vector<std::string> freed;
    for (const auto* event : board->log().ofKind("free")) freed.push_back((*event)["address"]);
    ASSERT_EQ(freed.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(freed[i], vsim::hex(addresses[i], 8));
}

// With no run-long buffer set, finish logs no free and still restores the cursor.
TEST(Finish, WithNothingAllocatedFreesNothing) {
    auto board = boardWithCursor(startShape);
    const auto result = runBody(*board, [](vq::Program& p) {
        p.state.savedCursor = startShape;
        vq::finish(p, 1);
    });
    EXPECT_TRUE(vtest::endedWith(*board, result, {Outcome::exit, 1, 2, 0, startShape}));
    EXPECT_TRUE(board->log().ofKind("free").empty());
}

// putLine from row 23 writes on row 24. finish then scrolls, so "last line" moves up to row 23,
// row 24 is left blank, and the run ends with the cursor on row 24.
TEST(Finish, OnTheLastRowScrollsSoThePromptHasARowOfItsOwn) {
    auto board = vtest::presetBoard();
    const auto result = runBody(*board, [](vq::Program& p) {
        p.state.savedCursor = 0x0607;
        p.state.row = 23;
        vq::putLine(p, "last line");
        vq::finish(p, 0);
    });
    EXPECT_TRUE(vtest::endedWith(*board, result, {Outcome::exit, 0, 24, 0, 0x0607}));
    EXPECT_EQ(vtest::rowOf(*board, 23), "   last line");
    EXPECT_EQ(vtest::rowOf(*board, 24), "");
}

}  // namespace
