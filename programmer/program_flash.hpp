// The programming engine: compares the flash with the image block by block,
// erases and writes the blocks that differ (and the ones that are always
// rewritten), and reads each of them back, rewriting it up to three times.
#pragma once

#include "core/flash_state.hpp"

namespace vq {

// Programs the top programSize bytes of the selected chip from the top of
// the ImageBuffer, with the three progress passes on the next row.
//
// Answers true only when every block it set out to program read back equal
// to the image. Otherwise it has printed why on a new line:
// - "!!! BIOS Size Mismatch !!!" for a range it cannot cut into blocks or
//   that does not fit the image or the flash, and "!!! Not enough memory !!!"
//   when its buffers cannot be had; in both cases before any request reaches
//   the service;
// - the verify failure, with how many blocks still differ and the first of
//   them, after the passes.
bool programFlash(Program& program);

}  // namespace vq
