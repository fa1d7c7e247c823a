/*
 * Ends a run and shows the fixed closing screens. finish frees the buffers the state holds, moves
 * below the last line, restores the cursor and exits. The notice and usage routines print their
 * lines through the console first and then end through finish.
 */
#include "core/exits.hpp"

#include "core/console.hpp"
#include "edition/edition.hpp"

namespace vq {

namespace {

// The maker's site is a placeholder: this build names no real address.
constexpr const char visitLine[] = "Ask your vendor or visit Tessarin Website(https://tessarin.example.com)";
constexpr const char updatedLine[] = "for an updated one!";

// The pointer is taken by reference and set to null, so a buffer that was never allocated or was
// already freed is skipped.
void release(Program& program, u8*& block) {
    if (block == nullptr) return;
    program.machine.deallocate(block);
    block = nullptr;
}

// The same three-line notice serves both the utility and the image, and it always ends with exit
// code 1.
[[noreturn]] void outdated(Program& program, const char* firstLine) {
    putLine(program, firstLine);
    putLine(program, visitLine);
    putLine(program, updatedLine);
    finish(program, exitFailure);
}

}  // namespace

void finish(Program& program, u8 code) {
    FlashState& state = program.state;
#if VELQUARD_EDITION != 62
    // layoutTable exists only when the edition is not 62, so freeing it is compiled under the same
    // condition.
    release(program, state.layoutTable);
#endif
    release(program, state.image);
    release(program, state.request);
    // This runs before the cursor is placed, so on the last row the screen scrolls and the cursor
    // lands on a blank row 24.
    nextRow(program);
    program.machine.setCursorShape(state.savedCursor);
    program.machine.setCursorPosition(state.row, 0);
    program.machine.exitProgram(code);
}

void utilityOutdated(Program& program) { outdated(program, "The current Flash Utility is outdated."); }

void imageOutdated(Program& program) { outdated(program, "The current BIOS image is outdated."); }

void showUsage(Program& program) {
    // The title goes on the current row without advancing first; each usage line after it moves
    // down one row through putLine.
    putText(program, edition::title, program.state.row, 3, textAttribute);
    nextRow(program);
    putLine(program, "Usage: VELQUARD [Input or Output File Name] [Command]..");
    putLine(program, "Commands:");
    putLine(program, "        /S - Save ROM image to file");
    putLine(program, "        /C - Clear DMI Data");
    putLine(program, "        /R - Reboot System after BIOS Update");
    finish(program, exitSuccess);
}

}  // namespace vq
