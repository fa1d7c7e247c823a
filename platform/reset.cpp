#include "platform/reset.hpp"

namespace vq {

namespace {
constexpr u16 resetControlPort = 0xCF9;
constexpr u8 hardReset = 0x06;  // system reset and CPU reset
}  // namespace

void resetSystem(Program& program) {
    program.machine.outPort8(resetControlPort, hardReset);
    program.machine.halt();
}

}  // namespace vq
