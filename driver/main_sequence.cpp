#include "driver/main_sequence.hpp"

#include "core/console.hpp"
#include "core/exits.hpp"
#include "driver/service_start.hpp"
#include "edition/edition.hpp"
#include "image/bdr_search.hpp"

namespace vq {

void mainSequence(Program& program) {
    startFlashService(program);

    // Edition 0.62 goes straight from the probe to the record search, with no
    // line of its own in between.
    if constexpr (!edition::is62) {
        nextRow(program);
        nextRow(program);
        putText(program, "Checking BIOS information.... ", program.state.row, 3, textAttribute);
    }
    findRomBdr(program);

    // Loading, checking and programming the image come next; until they are
    // in place the run must not read as a success.
    putLine(program, "This build stops here: it does not load or program an image yet.");
    finish(program, exitFailure);
}

}  // namespace vq
