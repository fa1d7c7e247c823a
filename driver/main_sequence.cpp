#include "driver/main_sequence.hpp"

#include <span>

#include "core/console.hpp"
#include "core/exits.hpp"
#include "driver/ending.hpp"
#include "driver/image_load.hpp"
#include "driver/program_size.hpp"
#include "driver/service_start.hpp"
#include "edition/edition.hpp"
#include "image/bdr_search.hpp"
#include "image/carry_over.hpp"
#include "image/check_image.hpp"
#include "image/firmware_volume.hpp"
#include "image/region_policy.hpp"
#include "platform/power_control.hpp"
#include "programmer/program_chips.hpp"
#include "programmer/save_rom.hpp"
#if VELQUARD_EDITION != 62
#include "service/block_table_layout.hpp"
#include "service/save_by_layout.hpp"
#endif
#include "service/flash_requests.hpp"
#include "service/setup_variable.hpp"

namespace vq {

void readFlashInformation(Program& program) {
    startFlashService(program);

    // Edition 0.62 goes straight from the probe to the record search, with no
    // line of its own in between.
    if constexpr (!edition::is62) {
        nextRow(program);
        nextRow(program);
        putText(program, "Checking BIOS information.... ", program.state.row, 3, textAttribute);
    }
    findRomBdr(program);

    // Edition 0.62 knows no region table: it saves and programs through the
    // request block alone. Left out by the preprocessor, so that an
    // unoptimised 0.62 build does not ask for the interface's code.
#if VELQUARD_EDITION != 62
    if (queryLayout(program)) program.state.useLayout = layoutUsable(program) ? 1 : 0;
#endif
}

void acceptImage(Program& program) {
    FlashState& state = program.state;
    showFlashType(program);
    loadImage(program);
    checkImage(program);
    decideProgramSize(program);
    regionPolicy(program);

    // The board's own data go into the image before its volumes are checked,
    // so the checks see the file checksums the carry-over repaired.
    if (!(state.extraFlags & extraNoId)) {
        carryDmi(program);
        carryOemId(program);
    }
    carryDescriptor(program);

    if (!(state.optionFlags & optionSkipVolumes) &&
        !imageVolumesValid(std::span<const u8>(state.image, state.imageSize))) {
        putLine(program, "!!! Not able to Read BIOS File Successfully !!!");
        finish(program, exitFailure);
    }
}

void mainSequence(Program& program) {
    readFlashInformation(program);

    // The save job leaves the sequence here, whatever the flash's part tag
    // says: through the firmware's regions when their table is in use.
    if ((program.state.optionFlags & optionSave) != 0) {
#if VELQUARD_EDITION != 62
        if (program.state.useLayout != 0) saveByLayout(program, program.arguments[0]);
#endif
        saveRom(program, program.arguments[0]);
    }

    acceptImage(program);

    // From here on the power button cannot cut the power, for the rest of the run.
    maskPowerButton(program);
    serviceNotify(program);
    // The user's setup lives in the flash the chips are about to be
    // rewritten with: it is read before and written back after, whatever
    // programming answered.
    saveSetupVariable(program);
    const ChipsOutcome outcome = programChips(program);
    restoreSetupVariable(program);

    // A chip that was not programmed and verified is no completed update:
    // back to DOS, so that the update can be run again before a restart.
    if (outcome == ChipsOutcome::failed) finish(program, exitFailure);
    if (outcome == ChipsOutcome::verified) putLine(program, "*** SPI Flash BIOS Update is Completed ***");
    endUpdate(program, outcome == ChipsOutcome::verified);
}

}  // namespace vq
