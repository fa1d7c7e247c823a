// How the 80x25 screen reaches standard output.
//
// A terminal sees the screen live while the program runs: the frame is drawn
// on the alternate screen (where the terminal has one), cut to the
// terminal's size so that no row ever wraps, and redrawn in place. After the
// run the alternate screen is left and the final screen's non-blank rows are
// printed, so they stay in the terminal's scrollback whatever its size. A
// file or a pipe gets the screen's text as before, without the empty rows at
// the bottom. NO_COLOR drops the colours; TERM=dumb (or no TERM) gets no
// escape sequence at all, only the final rows.
#pragma once

#include <span>
#include <string>

#include "sim/config.hpp"

namespace vsim {

struct TerminalSize {
    unsigned rows = 25;
    unsigned columns = 80;
};

struct OutputStyle {
    bool terminal = false;  // standard output is a terminal
    bool live = false;      // the terminal takes cursor movement: draw the frame live
    bool colour = false;    // ... and colours
};

// The style for an output, from whether it is a terminal and from TERM and NO_COLOR (null when unset).
OutputStyle outputStyle(bool terminal, const char* term, const char* noColor);

// One frame of the live screen for a terminal of `size`: each row put in
// place by cursor position, at most size.columns cells wide; where the
// terminal has fewer than 25 rows, the rows around the last one written.
std::string liveFrame(std::span<const u8> screen, TerminalSize size, bool colour);

// The screen's rows that hold any character, each without its trailing
// blanks, in colour or as plain text.
std::string nonBlankRows(std::span<const u8> screen, bool colour);

// Standard output during a run. Not copyable: it owns the terminal's state.
class TerminalOutput {
public:
    TerminalOutput(int fd, OutputStyle style);
    ~TerminalOutput();
    TerminalOutput(const TerminalOutput&) = delete;
    TerminalOutput& operator=(const TerminalOutput&) = delete;

    const OutputStyle& style() const { return style_; }
    // Enters the alternate screen and hides the cursor (a live terminal only).
    void begin();
    // Draws the frame, clearing first when the terminal's size changed.
    void draw(std::span<const u8> screen);
    // Leaves the alternate screen; answers the screen as this output shows it after the run.
    std::string finish(std::span<const u8> screen);

private:
    void leave();

    int fd_;
    OutputStyle style_;
    bool entered_ = false;
    TerminalSize drawn_{0, 0};
};

// The size of the terminal on fd, or 80x25 when it cannot be asked.
TerminalSize terminalSize(int fd);

}  // namespace vsim
