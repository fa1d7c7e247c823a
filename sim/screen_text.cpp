#include <string>

#include "sim/board_directory.hpp"

namespace vsim {

namespace {
constexpr int rows = 25;
constexpr int columns = 80;

}  // namespace

// Only printable ASCII leaves the screen. Text memory may hold any byte (a
// file name is printed as given), and a control byte passed on would be
// obeyed by whatever shows the output later: a terminal that a saved
// screen.txt is shown on, a pager, a CI log. Bytes from 0x80 are no safer: in
// UTF-8 two of them can spell a C1 control such as CSI.
char screenCharacter(u8 c) { return (c >= 0x20 && c < 0x7F) ? static_cast<char>(c) : ' '; }

std::string screenText(std::span<const u8> screen) {
    std::string out;
    for (int r = 0; r < rows; ++r) {
        std::string line;
        for (int c = 0; c < columns; ++c) line += screenCharacter(screen[static_cast<std::size_t>(r * columns + c) * 2]);
        line.erase(line.find_last_not_of(' ') + 1);
        out += line;
        out += '\n';
    }
    return out;
}

std::string screenAttributes(std::span<const u8> screen) {
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < columns; ++c) {
            const u8 a = screen[static_cast<std::size_t>(r * columns + c) * 2 + 1];
            out += digits[a >> 4];
            out += digits[a & 15];
        }
        out += '\n';
    }
    return out;
}

}  // namespace vsim
