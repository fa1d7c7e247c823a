// Running one operation of the program on a board, with a fresh Program, as
// a device or unit test needs it.
#pragma once

#include <functional>

#include "core/flash_state.hpp"
#include "sim/virtual_board.hpp"

namespace vtest {

// Runs body(program) on the board, on the cleared mode-3 screen that the
// start-up leaves; when the body comes back the run ends
// with exit code 0, so a body may also end the run itself.
vsim::RunResult runBody(vsim::VirtualBoard& board, const std::function<void(vq::Program&)>& body);

}  // namespace vtest
