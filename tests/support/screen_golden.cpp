/*
 * Compares a board's 80x25 text screen with a golden screen cell by cell, and checks how a run
 * ended. The golden screen gives characters as lines and attributes as runs over a default of 7.
 * On a mismatch the message lists the first differing cells and prints both screens one after the
 * other.
 */
#include "tests/support/screen_golden.hpp"

#include <sstream>

namespace vtest {

namespace {

constexpr int rows = 25;
constexpr int columns = 80;

char expectedCharacter(const GoldenScreen& golden, int row, int column) {
    // Rows past the given lines and columns past a line's end expect a blank.
    if (row >= static_cast<int>(golden.lines.size())) return ' ';
    const std::string& line = golden.lines[static_cast<std::size_t>(row)];
    return column < static_cast<int>(line.size()) ? line[static_cast<std::size_t>(column)] : ' ';
}

vq::u8 expectedAttribute(const GoldenScreen& golden, int row, int column) {
    // Runs are checked in order, and a later run covering the same cell wins.
    vq::u8 attribute = 7;
    for (const AttributeRun& run : golden.attributes)
        if (run.row == row && column >= run.column && column < run.column + run.length) attribute = run.attribute;
    return attribute;
}

std::string shown(char c) {
    // Printable ASCII is shown as is; any other byte as a hex escape, e.g. 0x1B as \x1b, so
    // control bytes appear as text in the message.
    if (c >= 0x20 && c < 0x7F) return std::string(1, c);
    std::ostringstream out;
    out << "\\x" << std::hex << (static_cast<unsigned>(c) & 0xFF);
    return out.str();
}

}  // namespace

testing::AssertionResult screenIs(vsim::VirtualBoard& board, const GoldenScreen& golden) {
    const std::span<const vq::u8> screen = board.screen();
    std::ostringstream differences;
    int count = 0;
    for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < columns; ++c) {
            const std::size_t cell = static_cast<std::size_t>(r * columns + c) * 2;
            const char wantCharacter = expectedCharacter(golden, r, c);
            const vq::u8 wantAttribute = expectedAttribute(golden, r, c);
            const char gotCharacter = static_cast<char>(screen[cell]);
            const vq::u8 gotAttribute = screen[cell + 1];
            if (gotCharacter == wantCharacter && gotAttribute == wantAttribute) continue;
            // Every difference is counted, but only the first 12 are described.
            if (++count <= 12)
                differences << "  row " << r << " column " << c << ": expected '" << shown(wantCharacter) << "' attribute "
                            << int{wantAttribute} << ", got '" << shown(gotCharacter) << "' attribute "
                            << int{gotAttribute} << '\n';
        }
    }
    if (count == 0) return testing::AssertionSuccess();
    std::ostringstream message;
    message << count << " cells differ:\n" << differences.str() << "expected screen:\n";
    for (int r = 0; r < rows; ++r) {
        std::string line;
        for (int c = 0; c < columns; ++c) line += expectedCharacter(golden, r, c);
        // Row numbers below 10 get a leading space so the bars line up.
        message << (r < 10 ? " " : "") << r << "|" << line << "|\n";
    }
    message << "actual screen:\n";
    for (int r = 0; r < rows; ++r) {
        std::string line;
        // The actual screen passes through shown, so a non-printable cell widens its line by its
        // escape.
        for (int c = 0; c < columns; ++c) line += shown(static_cast<char>(screen[static_cast<std::size_t>(r * columns + c) * 2]));
        message << (r < 10 ? " " : "") << r << "|" << line << "|\n";
    }
    return testing::AssertionFailure() << message.str();
}

testing::AssertionResult endedWith(vsim::VirtualBoard& board, const vsim::RunResult& result, const Ending& expected) {
    // Each mismatch adds a line, and all are reported together rather than just the first.
    std::ostringstream problems;
    if (result.outcome != expected.outcome)
        problems << "outcome " << vsim::outcomeName(result.outcome) << ", expected " << vsim::outcomeName(expected.outcome) << '\n';
    if (result.exitCode != expected.exitCode)
        problems << "exit code " << int{result.exitCode} << ", expected " << int{expected.exitCode} << '\n';
    if (board.cursorRow() != expected.cursorRow || board.cursorColumn() != expected.cursorColumn)
        problems << "cursor at (" << int{board.cursorRow()} << ", " << int{board.cursorColumn()} << "), expected ("
                 << int{expected.cursorRow} << ", " << int{expected.cursorColumn} << ")\n";
    if (board.cursorShape() != expected.cursorShape)
        problems << "cursor shape " << vsim::hex(board.cursorShape(), 4) << ", expected " << vsim::hex(expected.cursorShape, 4) << '\n';
    // Any fault the board recorded fails the ending, even when outcome, code and cursor match.
    for (const std::string& fault : board.faults()) problems << "board fault: " << fault << '\n';
    if (problems.str().empty()) return testing::AssertionSuccess();
    return testing::AssertionFailure() << problems.str();
}

}  // namespace vtest
