// Saving the whole flash to a file (/S) region by region through the
// block-table interface.
#pragma once

#include "core/flash_state.hpp"

namespace vq {

// Reads every non-empty region of the table (type-127 regions included) into
// a buffer of `romSize` bytes at the region's offset, bytes no region covers
// staying 0xFF, and writes that buffer to the file. Ends the run: exit code 0
// when the file holds all of it; otherwise exit code 1 with "!!! Not able to
// save BIOS file successfully !!!". The file is opened only after every
// region was read, so a failed read leaves an existing file as it was, and a
// file that did not receive every byte is removed.
[[noreturn]] void saveByLayout(Program& program, const char* fileName);

}  // namespace vq
