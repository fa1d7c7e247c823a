/*
 * Draws the program's text straight into the colour text screen, two bytes per cell with the
 * character in the low byte and the attribute in the high byte. The screen is mapped afresh on
 * every call, and a call does nothing to the screen when the mapping comes back with any size but
 * the full screen. putText and putNumber write at a given place and leave the state's row alone.
 * nextRow and putLine move that row down, scrolling once the bottom is reached.
 */
#include "core/console.hpp"

#include <array>
#include <cstring>

#include "core/bytes.hpp"
#include "core/line_text.hpp"

namespace vq {

namespace {

constexpr u32 cellBytes = 2;
// 80 columns of 2 bytes give 160 bytes a row, and 25 rows give 4000 bytes in all.
constexpr u32 rowBytes = screenColumns * cellBytes;
constexpr u32 screenBytes = screenRows * rowBytes;

// Offsets of the first cell of each row inside the screen.
constexpr std::array<u32, screenRows> rowStart = [] {
    // Row r starts at r × 160, so row 3 starts at byte 480.
    std::array<u32, screenRows> starts{};
    for (u32 r = 0; r < screenRows; ++r) starts[r] = r * rowBytes;
    return starts;
}();

std::span<u8> textScreen(Program& program) { return program.machine.map(textScreenAddress, screenBytes); }

// memmove handles the overlap as rows 1 to 24 (3840 bytes) slide up one row; the freed last row is
// then filled with grey-on-black spaces (cell value 0x0720).
void scrollUp(std::span<u8> screen) {
    std::memmove(screen.data(), screen.data() + rowBytes, screenBytes - rowBytes);
    for (u32 offset = rowStart[lastScreenRow]; offset < screenBytes; offset += cellBytes)
        put16(screen, offset, static_cast<u16>(textAttribute << 8 | ' '));
}

}  // namespace

void putText(Program& program, std::string_view text, u8 row, u8 column, u8 attribute) {
    // Columns are not checked: the offset just runs on. Row 24, column 78 with "abc" writes 'a' at
    // 3996 and 'b' at 3998, then stops because 4000 no longer fits.
    if (row >= screenRows) return;
    const std::span<u8> screen = textScreen(program);
    if (screen.size() != screenBytes) return;
    std::size_t offset = rowStart[row] + std::size_t{column} * cellBytes;
    for (const char c : text) {
        if (c == '\0' || !fits(screen, offset, cellBytes)) break;
        put16(screen, offset, static_cast<u16>(attribute << 8 | static_cast<u8>(c)));
        offset += cellBytes;
    }
}

void putNumber(Program& program, u32 value, u8 row, u8 column, u8 attribute) {
    LineText digits;
    digits.decimal(value);
    putText(program, digits.view(), row, column, attribute);
}

void nextRow(Program& program) {
    u8& row = program.state.row;
    if (row < lastScreenRow) {
        ++row;
        return;
    }
    // When the screen cannot be mapped, nothing scrolls, but the row still stays at 24.
    const std::span<u8> screen = textScreen(program);
    if (screen.size() == screenBytes) scrollUp(screen);
    row = lastScreenRow;
}

void putLine(Program& program, std::string_view text) {
    nextRow(program);
    putText(program, text, program.state.row, 3, textAttribute);
}

}  // namespace vq
