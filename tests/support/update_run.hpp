// Boards and images for runs that take an update image: a board whose flash
// is the default board's changed as an earlier release might have been
// built, and an image made from a board's flash, written to a file.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kit/update_images.hpp"
#include "sim/presets.hpp"
#include "sim/virtual_board.hpp"

namespace vtest {

// The preset with its chip 0 replaced by the preset's flash under `changes`:
// the record and descriptor as given, no code changed.
vsim::BoardImage boardWithFlash(const vkit::UpdateChanges& changes, const std::string& preset = vsim::defaultPresetName);

// No erase and no write reached the flash, through either flash interface, during the run.
testing::AssertionResult nothingProgrammed(vsim::VirtualBoard& board);

// The rows below the last fixed line, from `firstRow` on, up to the first empty row.
std::vector<std::string> rowsFrom(vsim::VirtualBoard& board, int firstRow);

}  // namespace vtest
