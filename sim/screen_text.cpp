#include <string>

#include "sim/board_directory.hpp"

namespace vsim {

namespace {
constexpr int rows = 25;
constexpr int columns = 80;

char shown(u8 c) { return (c == 0) ? ' ' : static_cast<char>(c); }
}  // namespace

std::string screenText(std::span<const u8> screen) {
    std::string out;
    for (int r = 0; r < rows; ++r) {
        std::string line;
        for (int c = 0; c < columns; ++c) line += shown(screen[static_cast<std::size_t>(r * columns + c) * 2]);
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

std::string screenAnsi(std::span<const u8> screen) {
    // VGA colour numbers in ANSI order.
    static const int ansi[8] = {0, 4, 2, 6, 1, 5, 3, 7};
    std::string out;
    int current = -1;
    for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < columns; ++c) {
            const std::size_t cell = static_cast<std::size_t>(r * columns + c) * 2;
            const u8 ch = screen[cell];
            const int attribute = screen[cell + 1];
            if (attribute != current) {
                const int fg = ansi[attribute & 7] + ((attribute & 8) ? 90 : 30);
                const int bg = ansi[(attribute >> 4) & 7] + 40;
                out += "\x1b[" + std::to_string(fg) + ";" + std::to_string(bg) + "m";
                current = attribute;
            }
            out += (ch >= 0x20 && ch < 0x7F) ? static_cast<char>(ch) : ' ';
        }
        out += "\x1b[0m\n";
        current = -1;
    }
    return out;
}

}  // namespace vsim
