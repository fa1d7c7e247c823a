/*
 * Builds the DOS screen from board.json's "dosScreen" section, or from a built-in default when the
 * section is absent, and paints it into text memory as character/attribute byte pairs. Parsing
 * checks each row count, row length, character and colour range before painting, so painting can
 * index cells without checks.
 */
#include "sim/dos_screen.hpp"

#include <algorithm>

namespace vsim {

namespace {

constexpr unsigned rows = 25;
constexpr unsigned columns = 80;
constexpr u8 promptColour = 0x0E;  // yellow, as a PROMPT with ANSI colours leaves it

DosScreen defaultDosScreen() {
    DosScreen dos;
    dos.lines = {
        "C:\\>cd \\FLASH",
        "",
        "C:\\FLASH>dir /b",
        "VELQUARD.EXE",
        "BIOS.ROM",
        "",
        "C:\\FLASH>velquard BIOS.ROM",
    };
    // Each entry is row, column, length and attribute: the "C:\>" prompt of row 0 (4 cells) and
    // the "C:\FLASH>" prompts of rows 2 and 6 (9 cells).
    dos.colours = {{0, 0, 4, promptColour}, {2, 0, 9, promptColour}, {6, 0, 9, promptColour}};
    return dos;
}

std::vector<std::string> parseLines(const Section& section) {
    const Json& list = section.raw("lines");
    // An absent "lines" key gives a screen without text; the default screen applies only when the
    // whole section is absent.
    if (list.is_null()) return {};
    if (!list.is_array()) section.fail("lines", "expected a list of strings");
    if (list.size() > rows) section.fail("lines", "a screen has 25 rows");
    std::vector<std::string> lines;
    for (std::size_t i = 0; i < list.size(); ++i) {
        const std::string key = "lines[" + std::to_string(i) + "]";
        if (!list[i].is_string()) section.fail(key, "expected a string");
        const std::string& line = list[i].get_ref<const std::string&>();
        if (line.size() > columns) section.fail(key, "a row has 80 columns");
        // Only bytes 0x20 to 0x7E are allowed, so each character fits one text-memory cell as it
        // is.
        if (!std::all_of(line.begin(), line.end(), [](char c) { return c >= 0x20 && c < 0x7F; }))
            section.fail(key, "expected printable ASCII characters");
        lines.push_back(line);
    }
    return lines;
}

}  // namespace

DosScreen parseDosScreen(const Section& top) {
    if (!top.has("dosScreen")) return defaultDosScreen();
    const Section section = top.object("dosScreen");
    DosScreen dos;
    dos.lines = parseLines(section);
    // The fallback is the field's own initial value, 0x07.
    dos.attribute = static_cast<u8>(section.numberOr("attribute", dos.attribute, 0xFF));
    for (const Section& s : section.objects("colours")) {
        ScreenColour colour;
        colour.row = static_cast<unsigned>(s.number("row", rows - 1));
        colour.column = static_cast<unsigned>(s.number("column", columns - 1));
        // The length limit depends on the column read just before it, so a colour never runs past
        // column 79; for example, column 75 allows a length of at most 5.
        colour.length = static_cast<unsigned>(s.number("length", columns - colour.column));
        colour.attribute = static_cast<u8>(s.number("attribute", 0xFF));
        dos.colours.push_back(colour);
    }
    return dos;
}

// Paints in three passes: it blanks every cell in the base attribute, writes the characters of the
// lines, and then overrides the attributes of the coloured runs. Where runs overlap, the later
// entry wins. Characters go in even bytes and attributes in odd bytes.
void paintDosScreen(const DosScreen& dos, std::span<u8> screen, u8& cursorRow, u8& cursorColumn) {
    for (std::size_t cell = 0; cell < rows * columns; ++cell) {
        screen[2 * cell] = ' ';
        screen[2 * cell + 1] = dos.attribute;
    }
    for (std::size_t r = 0; r < dos.lines.size(); ++r)
        for (std::size_t c = 0; c < dos.lines[r].size(); ++c)
            screen[2 * (r * columns + c)] = static_cast<u8>(dos.lines[r][c]);
    for (const ScreenColour& colour : dos.colours)
        for (unsigned c = colour.column; c < colour.column + colour.length; ++c)
            screen[2 * (colour.row * columns + c) + 1] = colour.attribute;
    // The cursor goes to the row after the last line, so 7 lines put it on row 7; 25 lines would
    // give row 25, so the row is capped at 24.
    cursorRow = static_cast<u8>(std::min<std::size_t>(dos.lines.size(), rows - 1));
    cursorColumn = 0;
}

}  // namespace vsim
