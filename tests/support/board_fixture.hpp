// Running the program on a virtual board inside a test.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "sim/board_directory.hpp"
#include "sim/presets.hpp"
#include "sim/virtual_board.hpp"

namespace vtest {

// A board made from a preset (or from a changed preset image), in memory.
std::unique_ptr<vsim::VirtualBoard> presetBoard(const std::string& preset = vsim::defaultPresetName);
std::unique_ptr<vsim::VirtualBoard> boardFrom(vsim::BoardImage image);
vsim::BoardImage presetImage(const std::string& preset = vsim::defaultPresetName);

// Runs this test binary's edition of the program with the given arguments
// (the program name is added in front).
vsim::RunResult runProgram(vsim::VirtualBoard& board, const std::vector<std::string>& arguments);

// The 80x25 screen as 25 lines (trailing blanks removed), joined with '\n'.
std::string screenOf(vsim::VirtualBoard& board);
// One row of the screen, trailing blanks removed.
std::string rowOf(vsim::VirtualBoard& board, int row);
// The attribute byte of one cell.
vq::u8 attributeAt(vsim::VirtualBoard& board, int row, int column);

}  // namespace vtest
