// Ctrl-C during a run. On a real board the nearest thing is a power cut: the
// program stops wherever it is and the flash keeps what it holds. So the
// host does not die on SIGINT; the board ends the run at its next machine
// access, and the run is recorded and saved like any other ending.
#pragma once

#include <csignal>

namespace vsim {

// Catches SIGINT for the rest of the process and answers the flag the
// handler sets. A second Ctrl-C kills the process as usual, for a run that
// no longer reaches the board.
const volatile std::sig_atomic_t* catchInterrupt();

}  // namespace vsim
