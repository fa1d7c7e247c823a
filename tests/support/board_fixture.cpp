/*
 * Builds virtual boards from named presets, runs the program on them in process, and reads the
 * 80x25 text screen back, each cell two bytes: character, then attribute.
 */
#include "tests/support/board_fixture.hpp"

#include <stdexcept>

#include "driver/velquard.hpp"

namespace vtest {

vsim::BoardImage presetImage(const std::string& preset) {
    const vsim::Preset* p = vsim::findPreset(preset);
    // An unknown preset name throws rather than giving a null board.
    if (p == nullptr) throw std::invalid_argument("no preset " + preset);
    return p->build();
}

std::unique_ptr<vsim::VirtualBoard> boardFrom(vsim::BoardImage image) { return vsim::boardFromImage(image); }

std::unique_ptr<vsim::VirtualBoard> presetBoard(const std::string& preset) { return boardFrom(presetImage(preset)); }

vsim::RunResult runProgram(vsim::VirtualBoard& board, const std::vector<std::string>& arguments) {
    // The program name goes first, where a command line puts it.
    std::vector<std::string> all{"velquard"};
    all.insert(all.end(), arguments.begin(), arguments.end());
    return vsim::runOnBoard(board, vq::velquardMain, all);
}

std::string screenOf(vsim::VirtualBoard& board) { return vsim::screenText(board.screen()); }

std::string rowOf(vsim::VirtualBoard& board, int row) {
    std::string line;
    for (int c = 0; c < 80; ++c) line += static_cast<char>(board.screen()[static_cast<std::size_t>(row * 80 + c) * 2]);
    // On an all-blank row find_last_not_of gives npos, and npos + 1 wraps to 0, so the row becomes
    // empty.
    line.erase(line.find_last_not_of(' ') + 1);
    return line;
}

vq::u8 attributeAt(vsim::VirtualBoard& board, int row, int column) {
    return board.screen()[static_cast<std::size_t>(row * 80 + column) * 2 + 1];
}

}  // namespace vtest
