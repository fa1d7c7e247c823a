// The screen on its way to standard output: never a control byte from the
// screen itself, a live frame that fits the terminal, the final rows.
#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <string>
#include <vector>

#include "sim/board_directory.hpp"
#include "sim/terminal_output.hpp"
#include "sim/virtual_board.hpp"

namespace {

using vsim::u8;

std::vector<u8> blankScreen() {
    std::vector<u8> screen(vsim::screenBytes);
    for (std::size_t i = 0; i < screen.size(); i += 2) {
        screen[i] = ' ';
        screen[i + 1] = 0x07;
    }
    return screen;
}

void put(std::vector<u8>& screen, unsigned row, unsigned column, const std::string& text, u8 attribute = 0x1F) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        screen[(row * 80 + column + i) * 2] = static_cast<u8>(text[i]);
        screen[(row * 80 + column + i) * 2 + 1] = attribute;
    }
}

// The text a terminal would show: escape sequences (CSI ... final byte) taken out.
std::string withoutSequences(const std::string& s) {
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '\x1b' && i + 1 < s.size() && s[i + 1] == '[') {
            i += 2;
            while (i < s.size() && !(s[i] >= 0x40 && s[i] <= 0x7E)) ++i;
            continue;
        }
        out += s[i];
    }
    return out;
}

// Bytes below 0x20 (but newline), DEL and bytes from 0x80, outside the
// escape sequences the output makes itself.
bool holdsControlBytes(const std::string& s) {
    const std::string text = withoutSequences(s);
    return std::any_of(text.begin(), text.end(), [](char c) {
        const auto b = static_cast<unsigned char>(c);
        return (b < 0x20 && b != '\n') || b >= 0x7F;
    });
}

// A file name as an attacker would choose it: a window title, a clear screen, a bell.
const std::string hostileName = "\x1b]0;owned\x07\x1b[2J\x9b" "31m.rom";

TEST(ScreenOutput, NoControlByteOfTheScreenReachesAnyOutput) {
    std::vector<u8> screen = blankScreen();
    put(screen, 3, 0, "Loading BIOS image : " + hostileName);
    put(screen, 4, 0, std::string("\x00\x01\x7f\xff", 4));
    const std::string text = vsim::screenText(screen);
    EXPECT_FALSE(holdsControlBytes(text)) << text;
    EXPECT_NE(text.find("Loading BIOS image :  ]0;owned  [2J 31m.rom"), std::string::npos) << text;
    EXPECT_FALSE(holdsControlBytes(vsim::nonBlankRows(screen, true)));
    EXPECT_FALSE(holdsControlBytes(vsim::nonBlankRows(screen, false)));
    EXPECT_FALSE(holdsControlBytes(vsim::liveFrame(screen, {25, 80}, true)));
}

TEST(ScreenOutput, StyleFollowsTheTerminalTermAndNoColor) {
    struct Case {
        bool terminal;
        const char* term;
        const char* noColor;
        bool live;
        bool colour;
    };
    const Case cases[] = {
        {false, "xterm", nullptr, false, false},   // a file or a pipe: plain text
        {true, "xterm-256color", nullptr, true, true},
        {true, "tmux-256color", "1", true, false},  // NO_COLOR: live, without colours
        {true, "xterm", "", true, true},           // an empty NO_COLOR does not count
        {true, "dumb", nullptr, false, false},     // no cursor movement at all
        {true, nullptr, nullptr, false, false},    // no TERM: as dumb
    };
    for (const Case& c : cases) {
        const vsim::OutputStyle style = vsim::outputStyle(c.terminal, c.term, c.noColor);
        EXPECT_EQ(style.terminal, c.terminal) << (c.term ? c.term : "(none)");
        EXPECT_EQ(style.live, c.live) << (c.term ? c.term : "(none)");
        EXPECT_EQ(style.colour, c.colour) << (c.term ? c.term : "(none)");
    }
}

// The rows of a frame: each runs from its cursor position to the next one, its colours taken out.
std::vector<std::pair<unsigned, std::string>> frameRows(const std::string& frame) {
    static const std::regex position("\x1b\\[([0-9]+);1H");
    std::vector<std::smatch> found;
    for (auto it = std::sregex_iterator(frame.begin(), frame.end(), position); it != std::sregex_iterator(); ++it)
        found.push_back(*it);
    std::vector<std::pair<unsigned, std::string>> rows;
    for (std::size_t k = 0; k < found.size(); ++k) {
        const auto start = static_cast<std::size_t>(found[k].position() + found[k].length());
        const auto stop = k + 1 < found.size() ? static_cast<std::size_t>(found[k + 1].position()) : frame.size();
        rows.emplace_back(static_cast<unsigned>(std::stoul(found[k][1])), withoutSequences(frame.substr(start, stop - start)));
    }
    return rows;
}

TEST(ScreenOutput, LiveFrameFitsTheTerminalAndKeepsTheLastRowInSight) {
    std::vector<u8> screen = blankScreen();
    put(screen, 0, 0, std::string(80, 'T'));
    put(screen, 22, 10, "the last message");
    struct Case {
        vsim::TerminalSize size;
        unsigned rows;
        unsigned columns;
        unsigned firstRow;
    };
    const Case cases[] = {{{25, 80}, 25, 80, 0}, {{20, 60}, 20, 60, 3}, {{50, 200}, 25, 80, 0}, {{1, 1}, 1, 1, 22}};
    for (const Case& c : cases) {
        for (bool colour : {true, false}) {
            const std::string frame = vsim::liveFrame(screen, c.size, colour);
            EXPECT_EQ(frame.find('\n'), std::string::npos) << "a newline would scroll the terminal";
            const auto rows = frameRows(frame);
            ASSERT_EQ(rows.size(), c.rows) << c.size.rows << "x" << c.size.columns;
            for (unsigned i = 0; i < rows.size(); ++i) {
                EXPECT_EQ(rows[i].first, i + 1);
                EXPECT_EQ(rows[i].second.size(), c.columns) << "row " << i;
            }
            const std::string wanted = std::string("          the last message").substr(0, std::min(26u, c.columns));
            EXPECT_EQ(rows[22 - c.firstRow].second.substr(0, wanted.size()), wanted) << c.size.rows << "x" << c.size.columns;
        }
    }
}

TEST(ScreenOutput, FinalRowsAreTheNonBlankOnesWithoutTrailingBlanks) {
    std::vector<u8> screen = blankScreen();
    put(screen, 1, 2, "title");
    put(screen, 5, 0, "done");
    EXPECT_EQ(vsim::nonBlankRows(screen, false), "  title\ndone\n");
    const std::string coloured = vsim::nonBlankRows(screen, true);
    EXPECT_NE(coloured.find("\x1b[97;44m"), std::string::npos) << "white on blue";
    EXPECT_EQ(withoutSequences(coloured), "  title\ndone\n");
}

}  // namespace
