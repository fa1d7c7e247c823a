// Saving the whole flash to a file (/S): the flash window, with the part
// below the BIOS read again through the flash service, and the saved
// descriptor record's region checksums made to match what was saved.
#pragma once

#include "core/flash_state.hpp"

namespace vq {

// Ends the run: exit code 0 when the file holds the whole flash, exit code 1
// with "!!! Not able to save BIOS file successfully !!!" otherwise. A refused
// save leaves an existing file as it was, and a failed write leaves no file.
[[noreturn]] void saveRom(Program& program, const char* fileName);

}  // namespace vq
