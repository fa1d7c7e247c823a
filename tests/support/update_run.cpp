/*
 * Builds boards and checks for update tests: a preset whose chip 0 is rebuilt by the kit's image
 * builder with only record and descriptor changes, a check that the board's event log holds no
 * erase or write through either the flash-request or the block-command interface, and a read of
 * the screen rows that follow a given row. The functions share no state and read the board only
 * through its log and rowOf.
 */
#include <gtest/gtest.h>

#include "tests/support/update_run.hpp"

#include "tests/support/board_fixture.hpp"

namespace vtest {

vsim::BoardImage boardWithFlash(const vkit::UpdateChanges& changes, const std::string& preset) {
    vsim::BoardImage image = presetImage(preset);
    vkit::UpdateChanges flash = changes;
    // With changedBlocks at zero no code block is changed, so only the record and descriptor
    // fields of `changes` alter the flash.
    flash.changedBlocks = 0;
    image.chips[0] = vkit::updateImage(image.chips[0], flash);
    return image;
}

testing::AssertionResult nothingProgrammed(vsim::VirtualBoard& board) {
    for (const vsim::Json* event : board.log().ofKind("flash-request")) {
        const std::string request = (*event)["request"];
        // Any other request passes, so a run that only reads the flash is still nothing
        // programmed.
        if (request == "erase" || request == "write")
            return testing::AssertionFailure() << "the run sent a " << request << " request: " << event->dump();
    }
    // The same through the block-table interface.
    for (const vsim::Json* event : board.log().ofKind("block-command")) {
        const std::string operation = (*event)["operation"];
        if (operation == "erase" || operation == "write")
            return testing::AssertionFailure() << "the run sent a block " << operation << ": " << event->dump();
    }
    return testing::AssertionSuccess();
}

std::vector<std::string> rowsFrom(vsim::VirtualBoard& board, int firstRow) {
    std::vector<std::string> rows;
    // Stops after row 24 or at the first empty row, so rows below a blank one are never returned.
    for (int row = firstRow; row < 25; ++row) {
        std::string text = rowOf(board, row);
        if (text.empty()) break;
        rows.push_back(std::move(text));
    }
    return rows;
}

}  // namespace vtest
