#include "programmer/program_chips.hpp"

#include "core/console.hpp"
#include "programmer/program_flash.hpp"

namespace vq {

namespace {

// One chip, through the engine.
bool programChip(Program& program) {
    // Block-table path: when useLayout is set the chip is programmed through
    // programByLayout instead of the engine, with the same answer.
    return programFlash(program);
}

}  // namespace

ChipsOutcome programChips(Program& program) {
    FlashState& state = program.state;
    // Dual BIOS: ask which chip is selected now (currentChip), so that it can
    // be selected again at the end.

    if (state.romSize != state.fileRomSize) {
        putLine(program, "!! File size not match with BIOS ROM size !!");
        return ChipsOutcome::sizeMismatch;
    }
    state.needPowerCycle = 1;
    // Dual BIOS: decide here whether the BACKUP BIOS is programmed as well
    // (image biosRevision above the ROM's and dualBiosReady).

    putLine(program, "Prepare to program MAIN BIOS ....");
    if (!programChip(program)) return ChipsOutcome::failed;

    // Dual BIOS: only a verified MAIN BIOS goes on to the BACKUP chip, so a
    // failed update leaves the other chip as a good copy. Switch to the other
    // chip, waitTenths(8), "Prepare to program BACKUP BIOS ....",
    // programChip, and switch back to the chip selected at the start.
    return ChipsOutcome::verified;
}

}  // namespace vq
