#include "platform/dual_bios.hpp"

#include <optional>

#include "image/run_records.hpp"
#include "platform/embedded_controller.hpp"
#include "platform/register_pair.hpp"
#include "platform/super_io.hpp"
#include "service/dual_bios_query.hpp"

namespace vq {

namespace {

// Values of dualBiosMethod; any other value means the board has no dual BIOS.
constexpr u8 superIoMethod = 0xFF;
constexpr u8 ecMethod = 1;

constexpr u8 notAsked = 0xFF;
constexpr u8 statusNotRead = 0xFF;
constexpr u8 readyBit = 0x02;
constexpr u8 selectBit = 0x01;

constexpr u8 sioDualBiosDevice = 0x07;
constexpr u8 sioDualBiosRegister = 0xEF;
constexpr u8 ecDualBiosRegister = 0x2A;

// Fixes the method on the first question of the run: the firmware's answer,
// else the image's record, else the ROM's; left at the Super I/O method when
// none names one.
void settleMethod(Program& program) {
    FlashState& state = program.state;
    if (state.dualBiosAnswered != notAsked) return;
    state.dualBiosMethod = queryDualBios(program);
    if (state.dualBiosAnswered != 0) return;
    if (state.dualBiosMethod == superIoMethod)
        if (const auto record = fileRecord(program)) state.dualBiosMethod = record->dualBiosMethod();
    // The flash window shows the chip selected now: this first question of
    // the run comes before any switch.
    if (state.dualBiosMethod == superIoMethod)
        if (const auto record = romRecord(program)) state.dualBiosMethod = record->dualBiosMethod();
}

// The Super I/O's dual-BIOS register, ready for a read or write at the data port.
void selectSioDualBiosRegister(Program& program) {
    sioEnterConfig(program);
    sioSelectDevice(program, sioDualBiosDevice);
    program.machine.outPort8(sioIndexPort, sioDualBiosRegister);
}

// The dual-BIOS register under the method in force; none when the method
// names no register, or names the EC and no EC answers.
std::optional<u8> readDualBiosRegister(Program& program) {
    switch (program.state.dualBiosMethod) {
        case superIoMethod:
            selectSioDualBiosRegister(program);
            return program.machine.inPort8(sioDataPort);
        case ecMethod:
            if (const auto ec = ecIndexPort(program)) return readPairRegister(program.machine, *ec, ecDualBiosRegister);
            return std::nullopt;
        default:
            return std::nullopt;
    }
}

u8 withChip(u8 value, u8 chip) { return static_cast<u8>((value & ~selectBit) | chip); }

}  // namespace

u8 dualBiosReady(Program& program) {
    FlashState& state = program.state;
    settleMethod(program);
    if (state.dualBiosStatus == statusNotRead)
        if (const auto value = readDualBiosRegister(program)) state.dualBiosStatus = *value & readyBit;
    const bool known = state.dualBiosMethod == superIoMethod || state.dualBiosMethod == ecMethod;
    return known && state.dualBiosStatus == readyBit ? 1 : 0;
}

u8 currentChip(Program& program) {
    if (dualBiosReady(program) == 0) return 0;
    const auto value = readDualBiosRegister(program);
    return value ? (*value & selectBit) : 0;
}

void setChipSelect(Program& program, u8 chip) {
    if (chip > 1) return;
    Machine& machine = program.machine;
    switch (program.state.dualBiosMethod) {
        case superIoMethod: {
            selectSioDualBiosRegister(program);
            const u8 value = machine.inPort8(sioDataPort);
            machine.outPort8(sioDataPort, withChip(value, chip));
            return;
        }
        case ecMethod: {
            const auto ec = ecIndexPort(program);
            if (!ec) return;
            machine.outPort8(*ec, ecDualBiosRegister);
            const u8 value = machine.inPort8(static_cast<u16>(*ec + 1));
            machine.outPort8(static_cast<u16>(*ec + 1), withChip(value, chip));
            ecHandshake(program, *ec);
            return;
        }
        default:
            return;
    }
}

void switchToChip0(Program& program) {
    if (dualBiosReady(program) == 1 && currentChip(program) == 1) setChipSelect(program, 0);
}

void switchToChip1(Program& program) {
    if (dualBiosReady(program) == 1 && currentChip(program) == 0) setChipSelect(program, 1);
}

}  // namespace vq
