// The one line on standard error that tells how a run ended, for every
// ending but exit code 0, so that a script or a user scrolling back sees it
// without reading the screen.
#pragma once

#include <span>
#include <string>

#include "sim/virtual_board.hpp"

namespace vsim {

// "ended in a global reset (status 11)", "exit code 1: !!! BIOS ID Mismatch !!!";
// empty for exit code 0 without board faults. A run that exited with a code
// other than 0 after a file failed names the file and the reason (fileCause)
// before the screen's last row.
std::string runSummary(const RunResult& result, int status, std::size_t boardFaults, std::span<const u8> screen,
                       const std::string& fileCause = "");

// "cannot open new.rom: No such file or directory" when the last file
// operation of the run that was no close or removal failed; else empty.
// Bytes of the name that are not printable ASCII are written as \xNN.
std::string fileFailure(const EventLog& log);

// The screen text without the empty rows at its bottom, as printed where
// nobody needs the full 25 rows.
std::string withoutEmptyBottomRows(const std::string& screenText);

}  // namespace vsim
