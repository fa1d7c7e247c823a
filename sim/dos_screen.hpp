// The screen DOS leaves when it starts a program: earlier commands, their
// output and the prompt, in their colours. A program that does not set the
// video mode would print over it.
#pragma once

#include <span>
#include <string>
#include <vector>

#include "sim/config.hpp"

namespace vsim {

// Cells of one row in another attribute than the rest of the screen.
struct ScreenColour {
    unsigned row = 0;
    unsigned column = 0;
    unsigned length = 0;
    u8 attribute = 0x07;
};

struct DosScreen {
    std::vector<std::string> lines;  // row r holds lines[r]; printable ASCII, at most 80 characters
    u8 attribute = 0x07;             // every cell not in `colours`
    std::vector<ScreenColour> colours;
};

// board.json "dosScreen"; without it, a prompt in colour below a short
// directory listing.
DosScreen parseDosScreen(const Section& top);

// Paints the screen into 80x25 text memory. DOS leaves the cursor at the
// start of the row below the command line (row 24 at most).
void paintDosScreen(const DosScreen& dos, std::span<u8> screen, u8& cursorRow, u8& cursorColumn);

}  // namespace vsim
