#include "driver/start_up.hpp"

namespace vq {

namespace {
constexpr u8 colourText80x25 = 3;
}

void startUp(Program& program) {
    FlashState& state = program.state;
    // The shape is read before the mode set: setting a mode resets it to the
    // mode's own, and `finish` is to give back the shape the user had.
    state.savedCursor = program.machine.getCursorShape();
    program.machine.setVideoMode(colourText80x25);
    program.machine.setCursorShape(hiddenCursor);
    state.optionFlags = 0;
    state.extraFlags = 0;
}

}  // namespace vq
