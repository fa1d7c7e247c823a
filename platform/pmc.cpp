/*
 * Finds whether a known power-management controller answers the PCI BIOS, and sets the
 * global-reset enable in its reset control register by reading it and writing it back with that
 * bit added, so the other bits keep their values.
 */
#include "platform/pmc.hpp"

#include <array>

#include "platform/pci_bios.hpp"

namespace vq {

namespace {
constexpr u8 resetControlRegister = 0xAC;
constexpr u32 globalResetEnable = 0x00100000;  // bit 20

struct PciId {
    u16 vendor;
    u16 device;
};
constexpr std::array<PciId, 2> knownControllers{{{0x8086, 0xA121}, {0x8086, 0x229C}}};
}  // namespace

void enableGlobalReset(Program& program, u16 location) {
    if (location == pciNoDevice) return;
    // The location holds the bus in its high byte and the device-function in its low byte; for
    // example, 0x0210 gives bus 2, device-function 0x10.
    const u8 bus = static_cast<u8>(location >> 8);
    const u8 deviceFunction = static_cast<u8>(location);
    // A refused read answers 0, so the bit is then written alone.
    const u32 value = pciRead32(program, bus, deviceFunction, resetControlRegister);
    pciWrite32(program, bus, deviceFunction, resetControlRegister, value | globalResetEnable);
}

bool pmcPresent(Program& program) {
    for (const PciId& id : knownControllers)
        if (pciFind(program, id.vendor, id.device) != pciNoDevice) return true;
    return false;
}

}  // namespace vq
