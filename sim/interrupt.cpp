#include "sim/interrupt.hpp"

namespace vsim {

namespace {
volatile std::sig_atomic_t interrupted = 0;

void onInterrupt(int) { interrupted = 1; }
}  // namespace

const volatile std::sig_atomic_t* catchInterrupt() {
    struct sigaction action {};
    action.sa_handler = onInterrupt;
    sigemptyset(&action.sa_mask);
    // No SA_RESTART: a wait for a key at the terminal returns at once.
    action.sa_flags = SA_RESETHAND;
    sigaction(SIGINT, &action, nullptr);
    return &interrupted;
}

}  // namespace vsim
