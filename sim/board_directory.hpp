// A board is a directory: board.json, one file per flash chip, and after
// every run screen.txt, screen.attr, run.json and events.jsonl.
#pragma once

#include <memory>
#include <string>

#include "sim/presets.hpp"
#include "sim/virtual_board.hpp"

namespace vsim {

// Reads board.json and the flash files, installs the devices. Throws
// ConfigError naming the file and the key when something is missing or wrong.
std::unique_ptr<VirtualBoard> openBoard(const std::string& directory);

// A board that lives only in memory (tests): the preset's configuration and
// chips, with the devices installed.
std::unique_ptr<VirtualBoard> boardFromImage(const BoardImage& image);

// Writes board.json and the flash files of a preset into a new or empty directory.
void createBoard(const std::string& directory, const Preset& preset);

// Removes what the last run left (screen.txt, screen.attr, run.json,
// events.jsonl), so that nothing of it can be taken for a later run's.
void clearRunRecord(const std::string& directory);

// Writes the flash chips that changed, the persistent state in board.json
// (the selected chip), and the files that describe the run. The earlier
// run's record is removed first; when this run's cannot be made (it throws),
// the board is left with none.
void saveRun(VirtualBoard& board, const std::string& directory, const RunResult& result,
             const std::vector<std::string>& arguments);

// The board a program runs on: VELQUARD_BOARD, or the default board in the
// user's state directory, created from the default preset on first use.
std::string boardDirectoryFromEnvironment();

// What a screen cell's character byte is shown as in any output: itself when
// it is printable ASCII, else a space.
char screenCharacter(u8 c);
// The 80x25 screen as 25 lines of text with trailing blanks removed.
std::string screenText(std::span<const u8> screen);
// The attributes: 25 lines of 80 two-digit hexadecimal numbers.
std::string screenAttributes(std::span<const u8> screen);

}  // namespace vsim
