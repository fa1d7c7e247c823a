#include "platform/power_control.hpp"

#include "platform/acpi_tables.hpp"
#include "platform/sleep_type.hpp"

namespace vq {

namespace {
constexpr u16 pm1EnableOffset = 2;     // from the PM1a event block
constexpr u16 powerButtonEnable = 0x0100;
constexpr u8 sleepTypeBits = 0xE3;     // the high byte without SLP_TYP (bits 10-12 of the register)
constexpr u8 sleepEnable = 0x20;       // SLP_EN, bit 13 of the register

// The PM1 control value for the sleep type: low byte as read, SLP_TYP and SLP_EN in the high byte.
u16 sleepControl(u16 control, u8 sleepType) {
    const u8 high = static_cast<u8>(((control >> 8) & sleepTypeBits) | static_cast<u8>(sleepType * 4) | sleepEnable);
    return static_cast<u16>((control & 0x00FF) | (high << 8));
}
}  // namespace

void maskPowerButton(Program& program) {
    acpiLocate(program);
    const u16 port = program.state.pm1aEvtPort;
    if (port == 0) return;
    const u16 enable = program.machine.inPort16(static_cast<u16>(port + pm1EnableOffset));
    program.machine.outPort16(static_cast<u16>(port + pm1EnableOffset),
                              static_cast<u16>(enable & ~powerButtonEnable));
}

void powerOff(Program& program) {
    acpiLocate(program);
    const FlashState& state = program.state;
    if (state.rsdp == 0 || state.facp == 0 || state.rsdt == 0) return;
    const auto fields = readFacp(program.machine, state.facp);
    if (!fields) return;
    const u8 sleepType = s5SleepType(program, *fields);

    Machine& machine = program.machine;
    machine.outPort8(fields->smiCommandPort, fields->acpiEnable);
    const u16 value = sleepControl(machine.inPort16(fields->pm1aControlPort), sleepType);
    machine.outPort16(fields->pm1aControlPort, value);
    if (fields->pm1bControlPort != 0) machine.outPort16(fields->pm1bControlPort, value);
}

}  // namespace vq
