/*
 * Wraps three PCI BIOS functions, each sent through Machine::pciBios as a register set: finding a
 * device, and reading or writing a configuration dword. A device is addressed as bus plus
 * device/function byte.
 */
#include "platform/pci_bios.hpp"

namespace vq {

namespace {
constexpr u16 findDevice = 0xB102;
constexpr u16 readConfigDword = 0xB10A;
constexpr u16 writeConfigDword = 0xB10D;

// Bus 0, device 31, function 0 (0xF8) gives 0x00F8.
u16 location(u8 bus, u8 deviceFunction) { return static_cast<u16>((bus << 8) | deviceFunction); }
}  // namespace

u16 pciFind(Program& program, u16 vendorId, u16 deviceId) {
    PciCall call;
    call.ax = findDevice;
    call.ecx = deviceId;
    call.dx = vendorId;
    call.si = 0;  // the first match
    const PciResult result = program.machine.pciBios(call);
    // Carry set means failure; otherwise bx holds the device's location.
    return result.carry ? pciNoDevice : result.bx;
}

u32 pciRead32(Program& program, u8 bus, u8 deviceFunction, u8 registerNumber) {
    PciCall call;
    call.ax = readConfigDword;
    call.bx = location(bus, deviceFunction);
    call.di = registerNumber;
    const PciResult result = program.machine.pciBios(call);
    return result.carry ? 0 : result.ecx;
}

void pciWrite32(Program& program, u8 bus, u8 deviceFunction, u8 registerNumber, u32 value) {
    PciCall call;
    call.ax = writeConfigDword;
    call.bx = location(bus, deviceFunction);
    call.di = registerNumber;
    call.ecx = value;
    // The result is ignored, so a failed write goes unreported.
    program.machine.pciBios(call);
}

}  // namespace vq
