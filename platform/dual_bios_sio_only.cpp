// Edition 0.62's chip selection: the Super I/O's register alone. Every
// operation opens the configuration registers and reads the register again,
// so nothing about the chips is remembered between calls, and a switch is a
// plain register write with no handshake after it.
#include "platform/dual_bios.hpp"

#include "platform/super_io.hpp"

namespace vq {

namespace {

constexpr u8 sioDualBiosDevice = 0x07;
constexpr u8 sioDualBiosRegister = 0xEF;
constexpr u8 readyBit = 0x02;
constexpr u8 selectBit = 0x01;

void writeDualBiosRegister(Program& program, u8 value) {
    program.machine.outPort8(sioIndexPort, sioDualBiosRegister);
    program.machine.outPort8(sioDataPort, value);
}

}  // namespace

u8 readDualBiosRegisterAfresh(Program& program) {
    sioEnterConfig(program);
    sioSelectDevice(program, sioDualBiosDevice);
    program.machine.outPort8(sioIndexPort, sioDualBiosRegister);
    return program.machine.inPort8(sioDataPort);
}

u8 dualBiosReady(Program& program) { return (readDualBiosRegisterAfresh(program) & readyBit) != 0 ? 1 : 0; }

// The selected chip as the register shows it, whether or not a second chip
// is there.
u8 currentChip(Program& program) { return readDualBiosRegisterAfresh(program) & selectBit; }

void switchToChip0(Program& program) {
    const u8 value = readDualBiosRegisterAfresh(program);
    if ((value & selectBit) != 0) writeDualBiosRegister(program, static_cast<u8>(value & ~selectBit));
}

void switchToChip1(Program& program) {
    const u8 value = readDualBiosRegisterAfresh(program);
    if ((value & selectBit) == 0) writeDualBiosRegister(program, static_cast<u8>(value | selectBit));
}

}  // namespace vq
