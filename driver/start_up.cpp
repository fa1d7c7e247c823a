#include "driver/start_up.hpp"

namespace vq {

namespace {
constexpr u8 colourText80x25 = 3;
}

void startUp(Program& program) {
    FlashState& state = program.state;
    state.savedCursor = 0;
    program.machine.setVideoMode(colourText80x25);
    state.savedCursor = program.machine.getCursorShape();
    program.machine.setCursorShape(hiddenCursor);
    state.optionFlags = 0;
    state.extraFlags = 0;
}

}  // namespace vq
