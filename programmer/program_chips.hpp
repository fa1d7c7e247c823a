// The step of the main sequence that programs the BIOS chips: the MAIN BIOS,
// and on a board with a ready second chip also the BACKUP BIOS.
#pragma once

#include "core/flash_state.hpp"

namespace vq {

enum class ChipsOutcome {
    sizeMismatch,  // the image does not fit the flash (its stated size, or the region
                   // table's total); nothing was programmed, no power cycle is asked for
    verified,      // every chip it set out to program was programmed and verified
    failed,        // refused or not verified; the reason stands on the screen
};

// Checks the flash size the image states, marks the update as one that needs
// a power-cycling reset, and programs the chips.
ChipsOutcome programChips(Program& program);

}  // namespace vq
