#include "driver/main_sequence.hpp"

#include <span>

#include "core/console.hpp"
#include "core/exits.hpp"
#include "driver/image_load.hpp"
#include "driver/program_size.hpp"
#include "driver/service_start.hpp"
#include "edition/edition.hpp"
#include "image/bdr_search.hpp"
#include "image/carry_over.hpp"
#include "image/check_image.hpp"
#include "image/firmware_volume.hpp"
#include "image/region_policy.hpp"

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

    // Saving the flash is not in place yet; until it is, a save must not
    // read its target file as an image, nor read as a success.
    if (program.state.optionFlags & optionSave) {
        putLine(program, "This build stops here: it does not save the flash yet.");
        finish(program, exitFailure);
    }

    acceptImage(program);

    // Programming comes next; until it is in place the run must not read as a success.
    putLine(program, "This build stops here: it does not program the flash yet.");
    finish(program, exitFailure);
}

}  // namespace vq
