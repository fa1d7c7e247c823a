// Whole-screen expectations: the 80x25 characters and attributes of a run,
// compared cell by cell and shown side by side when they differ.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sim/virtual_board.hpp"

namespace vtest {

// Cells of one row that carry another attribute than 7.
struct AttributeRun {
    int row;
    int column;
    int length;
    vq::u8 attribute;
};

// lines[r] is row r (shorter lines and missing rows are blanks); every cell
// has attribute 7 except those in `attributes`.
struct GoldenScreen {
    std::vector<std::string> lines;
    std::vector<AttributeRun> attributes = {};
};

testing::AssertionResult screenIs(vsim::VirtualBoard& board, const GoldenScreen& golden);

// How a run ended, with where it left the cursor.
struct Ending {
    vsim::Outcome outcome;
    vq::u8 exitCode;
    vq::u8 cursorRow;
    vq::u8 cursorColumn;
    vq::u16 cursorShape;
};

testing::AssertionResult endedWith(vsim::VirtualBoard& board, const vsim::RunResult& result, const Ending& expected);

}  // namespace vtest
