// The Console: every line the program shows goes straight into the colour
// text screen, cell by cell, never through DOS or the BIOS teletype.
#pragma once

#include <string_view>

#include "core/flash_state.hpp"

namespace vq {

inline constexpr u32 textScreenAddress = 0xB8000;
inline constexpr u8 screenRows = 25;
inline constexpr u8 screenColumns = 80;
inline constexpr u8 lastScreenRow = screenRows - 1;

inline constexpr u8 textAttribute = 7;     // light grey on black: every text
inline constexpr u8 brightAttribute = 15;  // bright white: progress and count-down numbers

// Writes the text (up to an embedded zero byte, if any) from (row, column) on.
// A text that runs past column 79 goes on in the next row, as screen memory is
// contiguous; cells past the end of the screen are not written. `row` of the
// state is not changed.
void putText(Program& program, std::string_view text, u8 row, u8 column, u8 attribute);

// Writes the value in decimal, without leading zeros, from (row, column) on.
void putNumber(Program& program, u32 value, u8 row, u8 column, u8 attribute);

// Moves `row` to the next line. On the last screen row the screen scrolls up
// by one row instead and `row` stays there, so every line stays readable.
// Whatever prints a line of its own advances `row` through this.
void nextRow(Program& program);

// "On a new line": the next row, column 3, the text attribute.
void putLine(Program& program, std::string_view text);

}  // namespace vq
