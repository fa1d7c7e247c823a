#include "programmer/program_chips.hpp"

#include "core/console.hpp"
#include "image/run_records.hpp"
#include "platform/dual_bios.hpp"
#include "platform/pm_timer.hpp"
#include "programmer/program_flash.hpp"
#if VELQUARD_EDITION != 62
#include "service/program_by_layout.hpp"
#endif

namespace vq {

namespace {

// One chip: region by region when the firmware's region table is in use,
// else block by block through the engine. Either way the answer is whether
// the chip now holds the image, read back, or that the region table's
// total showed the image does not fit and nothing was sent.
ChipsOutcome programChip(Program& program) {
#if VELQUARD_EDITION != 62
    if (program.state.useLayout != 0) {
        const LayoutResult result = programByLayout(program);
        if (result == LayoutResult::sizeMismatch) return ChipsOutcome::sizeMismatch;
        // A table whose regions do not all lie inside this image cannot
        // program it; the request-block path does, as for a table not used.
        if (result != LayoutResult::tableLeavesImage)
            return result == LayoutResult::verified ? ChipsOutcome::verified : ChipsOutcome::failed;
    }
#endif
    return programFlash(program) ? ChipsOutcome::verified : ChipsOutcome::failed;
}

// Nothing was programmed: the run ends as an image that does not fit ends,
// and never with the power cycle meant to start a new BIOS, whatever the
// programmed size's rule asked for.
ChipsOutcome sizeMismatch(Program& program) {
    program.state.needPowerCycle = 0;
    return ChipsOutcome::sizeMismatch;
}

void switchToChip(Program& program, u8 chip) {
    if (chip == 1) {
        switchToChip1(program);
    } else {
        switchToChip0(program);
    }
}

// A newer BIOS also goes to the second chip. Without the flash's record
// there is no revision to compare with, and the second chip, which may be
// the board's only good copy, is left alone.
bool backupWanted(Program& program) {
    const auto rom = romRecord(program);
    const auto file = fileRecord(program);
    if (!rom || !file) return false;
    return file->biosRevision() > rom->biosRevision() && dualBiosReady(program) == 1;
}

// The same image on the other chip, then the start chip selected again,
// whatever became of the BACKUP. A switch that did not take (an EC that
// never answered, say) would put the BACKUP run on the MAIN chip again and
// call it the other one: it is reported, and the MAIN result stands.
ChipsOutcome programBackup(Program& program, u8 startChip) {
    const u8 otherChip = startChip == 1 ? 0 : 1;
    switchToChip(program, otherChip);
    bool verified = true;
    if (currentChip(program) != otherChip) {
        putLine(program, "!! BACKUP BIOS not programmed: the other BIOS chip could not be selected !!");
    } else {
        waitTenths(program, 8);
        putLine(program, "Prepare to program BACKUP BIOS ....");
        verified = programChip(program) == ChipsOutcome::verified;
    }
    switchToChip(program, startChip);
    return verified ? ChipsOutcome::verified : ChipsOutcome::failed;
}

}  // namespace

ChipsOutcome programChips(Program& program) {
    FlashState& state = program.state;
    // Asked first on every board, so even a single-BIOS board sees the
    // question on its ports.
    const u8 startChip = currentChip(program);

    if (state.romSize != state.fileRomSize) {
        putLine(program, "!! File size not match with BIOS ROM size !!");
        return sizeMismatch(program);
    }
    state.needPowerCycle = 1;
    const bool backup = backupWanted(program);

    putLine(program, "Prepare to program MAIN BIOS ....");
    // Only a verified MAIN BIOS goes on to the BACKUP chip, so a failed
    // update leaves the other chip as a good copy.
    const ChipsOutcome main = programChip(program);
    if (main == ChipsOutcome::sizeMismatch) return sizeMismatch(program);
    if (main != ChipsOutcome::verified) return ChipsOutcome::failed;

    if (backup && dualBiosReady(program) == 1) return programBackup(program, startChip);
    return ChipsOutcome::verified;
}

}  // namespace vq
