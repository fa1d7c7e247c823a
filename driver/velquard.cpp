#include "driver/velquard.hpp"

#include "driver/command_line.hpp"
#include "core/console.hpp"
#include "core/flash_state.hpp"
#include "driver/main_sequence.hpp"
#include "driver/start_up.hpp"
#include "edition/edition.hpp"

namespace vq {

void velquardMain(Machine& machine, int argumentCount, const char* const* arguments) {
    // arguments[0] is the program's own name; the Program sees only what follows it.
    const bool named = argumentCount > 0;
    Program program{machine, {}, named ? argumentCount - 1 : 0, named ? arguments + 1 : arguments};
    startUp(program);
    readCommandLine(program);
    putText(program, edition::title, program.state.row, 2, textAttribute);
    mainSequence(program);
}

}  // namespace vq
