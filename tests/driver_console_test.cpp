// The Console: cells written straight into the text screen.
#include <gtest/gtest.h>

#include "core/console.hpp"
#include "tests/support/board_fixture.hpp"
#include "tests/support/program_body.hpp"
#include "tests/support/screen_golden.hpp"

namespace {

using vtest::GoldenScreen;
using vtest::runBody;
using vtest::screenIs;

// A value and the decimal text putNumber is expected to show for it.
struct NumberCase {
    vq::u32 value;
    const char* digits;
};

class PutNumber : public testing::TestWithParam<NumberCase> {};

// The number goes to row 4, column 20 in the bright attribute. The golden row is 20 spaces then
// the digits, and the single bright run is exactly as long as the digits.
TEST_P(PutNumber, WritesTheDigitsFromTheColumnOnWithoutLeadingZeros) {
    auto board = vtest::presetBoard();
    runBody(*board, [](vq::Program& p) { vq::putNumber(p, GetParam().value, 4, 20, vq::brightAttribute); });
    const std::string digits = GetParam().digits;
    EXPECT_TRUE(screenIs(*board, {{"", "", "", "", std::string(20, ' ') + digits},
                                  {{4, 20, static_cast<int>(digits.size()), vq::brightAttribute}}}));
}

// Zero still shows one digit, the zeros of 100 are kept, and the largest u32 needs all ten digits.
INSTANTIATE_TEST_SUITE_P(Values, PutNumber,
                         testing::Values(NumberCase{0, "0"}, NumberCase{7, "7"}, NumberCase{100, "100"},
                                         NumberCase{4294967295u, "4294967295"}),
                         [](const auto& info) { return std::string("digits_") + info.param.digits; });

// Neither call changes a cell. This holds for an empty view and for one whose first byte is zero,
// where the three bytes after it are ignored.
TEST(PutText, EmptyTextWritesNothing) {
    auto board = vtest::presetBoard();
    runBody(*board, [](vq::Program& p) {
        vq::putText(p, "", 3, 3, 0x4F);
        vq::putText(p, std::string_view("\0abc", 4), 3, 3, 0x4F);  // a text ends at its zero byte
    });
    EXPECT_TRUE(screenIs(*board, {{}}));
}

// The label starts at column 3, so its three blanks after "in" fall on columns 31 to 33. The
// number at column 32 takes only the middle one, and columns 31 and 33 keep the label's space and
// attribute.
TEST(PutText, ANumberOverALabelsBlankReplacesOnlyTheCellsItCovers) {
    auto board = vtest::presetBoard();
    runBody(*board, [](vq::Program& p) {
        vq::putText(p, "Please wait for the reset in   seconds...", 6, 3, vq::textAttribute);
        vq::putNumber(p, 3, 6, 32, vq::brightAttribute);
    });
    EXPECT_TRUE(screenIs(*board, {{"", "", "", "", "", "", "   Please wait for the reset in 3 seconds..."},
                                  {{6, 32, 1, vq::brightAttribute}}}));
}

// The second text overwrites only columns 4 and 5; the cells before and after still hold the first
// text.
TEST(PutText, KeepsWhatIsOnTheRowBeforeAndAfterTheText) {
    auto board = vtest::presetBoard();
    runBody(*board, [](vq::Program& p) {
        vq::putText(p, "abcdefghij", 2, 0, vq::textAttribute);
        vq::putText(p, "XY", 2, 4, vq::textAttribute);
    });
    EXPECT_TRUE(screenIs(*board, {{"", "", "abcdXYghij"}}));
}

// Columns 75 to 79 take "01234", and the remaining five characters continue at column 0 of row 11.
TEST(PutText, ATextPastColumn79GoesOnInTheNextRow) {
    auto board = vtest::presetBoard();
    runBody(*board, [](vq::Program& p) { vq::putText(p, "0123456789", 10, 75, vq::textAttribute); });
    GoldenScreen golden{std::vector<std::string>(12)};
    golden.lines[10] = std::string(75, ' ') + "01234";
    golden.lines[11] = "56789";
    EXPECT_TRUE(screenIs(*board, golden));
}

// Row 24 is the last of 25 rows. The first text is cut after column 79, and writes that start on
// row 25 or row 200 change nothing and raise no board fault.
TEST(PutText, NothingIsWrittenPastTheLastCellOfTheScreen) {
    auto board = vtest::presetBoard();
    runBody(*board, [](vq::Program& p) {
        vq::putText(p, "0123456789", 24, 75, vq::textAttribute);
        vq::putText(p, "below the screen", 25, 0, vq::textAttribute);
        vq::putNumber(p, 12345, 200, 0, vq::textAttribute);
    });
    GoldenScreen golden{std::vector<std::string>(25)};
    golden.lines[24] = std::string(75, ' ') + "01234";
    EXPECT_TRUE(screenIs(*board, golden));
    EXPECT_TRUE(board->faults().empty());
}

// Each putLine moves to the next row before writing at column 3. From the preset's starting row
// the two lines land on rows 2 and 3, and state.row ends at 3.
TEST(PutLine, WritesOnTheNextRowAtColumn3) {
    auto board = vtest::presetBoard();
    vq::u8 row = 0;
    runBody(*board, [&](vq::Program& p) {
        vq::putLine(p, "first");
        vq::putLine(p, "second");
        row = p.state.row;
    });
    EXPECT_EQ(row, 3);
    EXPECT_TRUE(screenIs(*board, {{"", "", "   first", "   second"}}));
}

TEST(PutLine, PastTheLastRowTheScreenScrollsUpAndTheLineStaysOnRow24) {
    auto board = vtest::presetBoard();
    std::vector<vq::u8> rows;
    runBody(*board, [&](vq::Program& p) {
        vq::putText(p, "title", 1, 2, vq::textAttribute);
        for (int i = 2; i <= 26; ++i) {
            vq::putLine(p, "line " + std::to_string(i));
            rows.push_back(p.state.row);
        }
        // A value written on the row of the last line lands beside it.
        vq::putNumber(p, 99, p.state.row, 33, vq::brightAttribute);
    });
    // Lines 2 to 24 went to their rows; lines 25 and 26 each scrolled by one.
    EXPECT_EQ(rows[22], 24);
    EXPECT_EQ(rows[23], 24);
    EXPECT_EQ(rows[24], 24);
    GoldenScreen golden{{}, {{24, 33, 2, vq::brightAttribute}}};
    golden.lines.push_back("   line 2");  // the title (row 1) and the empty row 0 scrolled away
    for (int i = 3; i <= 25; ++i) golden.lines.push_back("   line " + std::to_string(i));
    golden.lines.push_back("   line 26" + std::string(23, ' ') + "99");
    EXPECT_TRUE(screenIs(*board, golden));
}

}  // namespace
