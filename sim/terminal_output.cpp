/*
 * Renders the board's 80×25 text screen on a file descriptor. While the run goes on, a live view
 * is drawn in the alternate screen; afterwards the final rows are left in the normal output.
 * outputStyle decides live drawing and colour from whether the output is a terminal, TERM and
 * NO_COLOR. TerminalOutput draws only after begin, and leave (also run by finish and the
 * destructor) restores the terminal. Each cell is two bytes, character then attribute, and every
 * character shown passes through screenCharacter.
 */
#include "sim/terminal_output.hpp"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <string_view>

#include "sim/board_directory.hpp"
#include "sim/run_summary.hpp"

namespace vsim {

namespace {

constexpr unsigned rows = 25;
constexpr unsigned columns = 80;

// Cell (row, column) starts at byte (row×80+column)×2; for example, row 1 column 2 is byte 164.
u8 characterAt(std::span<const u8> screen, unsigned row, unsigned column) { return screen[(row * columns + column) * 2]; }
u8 attributeAt(std::span<const u8> screen, unsigned row, unsigned column) {
    return screen[(row * columns + column) * 2 + 1];
}

bool blankRow(std::span<const u8> screen, unsigned row) {
    for (unsigned c = 0; c < columns; ++c)
        if (screenCharacter(characterAt(screen, row, c)) != ' ') return false;
    return true;
}

unsigned usedColumns(std::span<const u8> screen, unsigned row) {
    unsigned used = columns;
    while (used > 0 && screenCharacter(characterAt(screen, row, used - 1)) == ' ') --used;
    return used;
}

// The SGR sequence for a VGA attribute: colour numbers in ANSI order, the
// intensity bit as the bright foreground.
std::string sgr(u8 attribute) {
    // VGA orders blue, green and red as bits 0 to 2, while ANSI orders red, green and blue.
    // Example: attribute 0x1E gives foreground 3+90=93 and background 4+40=44.
    static const int ansi[8] = {0, 4, 2, 6, 1, 5, 3, 7};
    const int fg = ansi[attribute & 7] + ((attribute & 8) ? 90 : 30);
    const int bg = ansi[(attribute >> 4) & 7] + 40;
    return "\x1b[" + std::to_string(fg) + ";" + std::to_string(bg) + "m";
}

void appendCells(std::string& out, std::span<const u8> screen, unsigned row, unsigned count, bool colour) {
    // -1 matches no attribute, so the first cell always emits its SGR. A closing reset is added
    // only when one was emitted.
    int current = -1;
    for (unsigned c = 0; c < count; ++c) {
        if (colour && attributeAt(screen, row, c) != current) {
            current = attributeAt(screen, row, c);
            out += sgr(static_cast<u8>(current));
        }
        out += screenCharacter(characterAt(screen, row, c));
    }
    if (colour && current >= 0) out += "\x1b[0m";
}

void writeAll(int fd, std::string_view text) {
    while (!text.empty()) {
        const ssize_t n = ::write(fd, text.data(), text.size());
        if (n <= 0) return;  // a terminal gone away: nothing more to show
        text.remove_prefix(static_cast<std::size_t>(n));
    }
}

// Switches to the alternate screen, hides the cursor and clears the screen.
constexpr std::string_view enterAlternate = "\x1b[?1049h\x1b[?25l\x1b[2J";
// Cleared before leaving: a terminal without an alternate screen ignores the
// switch, and the final rows then stand alone instead of below a stale frame.
constexpr std::string_view leaveAlternate = "\x1b[0m\x1b[H\x1b[2J\x1b[?25h\x1b[?1049l";

}  // namespace

OutputStyle outputStyle(bool terminal, const char* term, const char* noColor) {
    OutputStyle style;
    style.terminal = terminal;
    const std::string_view name = term == nullptr ? "" : term;
    // Live drawing needs a terminal and a TERM that is neither empty nor "dumb". Colour
    // additionally needs live drawing.
    style.live = terminal && !name.empty() && name != "dumb";
    // no-color.org: present and not empty.
    style.colour = style.live && (noColor == nullptr || *noColor == '\0');
    return style;
}

std::string liveFrame(std::span<const u8> screen, TerminalSize size, bool colour) {
    // Clipped to the terminal: a smaller window shows the leftmost columns and the rows chosen
    // below.
    const unsigned shownRows = std::min(rows, size.rows);
    const unsigned shownColumns = std::min(columns, size.columns);
    unsigned last = 0;
    for (unsigned r = 0; r < rows; ++r)
        if (!blankRow(screen, r)) last = r;
    // The window keeps the last row written in sight.
    const unsigned first = last + 1 > shownRows ? last + 1 - shownRows : 0;
    std::string out;
    for (unsigned i = 0; i < shownRows; ++i) {
        // Each row is placed by absolute cursor position, so a frame overwrites the previous one
        // without scrolling.
        out += "\x1b[" + std::to_string(i + 1) + ";1H";
        appendCells(out, screen, first + i, shownColumns, colour);
    }
    return out;
}

std::string nonBlankRows(std::span<const u8> screen, bool colour) {
    std::string out;
    for (unsigned r = 0; r < rows; ++r) {
        if (blankRow(screen, r)) continue;
        appendCells(out, screen, r, usedColumns(screen, r), colour);
        out += '\n';
    }
    return out;
}

TerminalSize terminalSize(int fd) {
    winsize w{};
    // A failed query or a zero dimension gives the default TerminalSize.
    if (::ioctl(fd, TIOCGWINSZ, &w) != 0 || w.ws_row == 0 || w.ws_col == 0) return {};
    return {w.ws_row, w.ws_col};
}

TerminalOutput::TerminalOutput(int fd, OutputStyle style) : fd_(fd), style_(style) {}

// Leaving on destruction restores the terminal even when finish is never called.
TerminalOutput::~TerminalOutput() { leave(); }

void TerminalOutput::begin() {
    if (!style_.live || entered_) return;
    writeAll(fd_, enterAlternate);
    entered_ = true;
}

void TerminalOutput::draw(std::span<const u8> screen) {
    if (!entered_) return;
    const TerminalSize size = terminalSize(fd_);
    std::string frame;
    // A changed size clears the whole screen first, because the new frame may not cover all that
    // the old one drew.
    if (size.rows != drawn_.rows || size.columns != drawn_.columns) frame = "\x1b[0m\x1b[2J";
    drawn_ = size;
    frame += liveFrame(screen, size, style_.colour);
    writeAll(fd_, frame);
}

void TerminalOutput::leave() {
    if (!entered_) return;
    writeAll(fd_, leaveAlternate);
    entered_ = false;
}

std::string TerminalOutput::finish(std::span<const u8> screen) {
    leave();
    // Output that is not a terminal gets plain text with interior empty rows kept. A terminal gets
    // only the non-blank rows, in colour when the style allows.
    if (!style_.terminal) return withoutEmptyBottomRows(screenText(screen));
    return nonBlankRows(screen, style_.colour);
}

}  // namespace vsim
