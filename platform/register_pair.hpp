// Registers behind an index/data port pair: the register number goes to the
// index port, the value through the data port right above it.
#pragma once

#include "core/machine.hpp"

namespace vq {

inline u8 readPairRegister(Machine& machine, u16 indexPort, u8 reg) {
    machine.outPort8(indexPort, reg);
    return machine.inPort8(static_cast<u16>(indexPort + 1));
}

inline void writePairRegister(Machine& machine, u16 indexPort, u8 reg, u8 value) {
    machine.outPort8(indexPort, reg);
    machine.outPort8(static_cast<u16>(indexPort + 1), value);
}

}  // namespace vq
