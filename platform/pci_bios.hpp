// Configuration space through the PCI BIOS (INT 1Ah).
#pragma once

#include "core/flash_state.hpp"

namespace vq {

// A PCI location as the PCI BIOS answers it: bus in the high byte, device
// number × 8 + function number in the low byte.
inline constexpr u16 pciNoDevice = 0xFFFF;

// The first device with these IDs, or pciNoDevice.
u16 pciFind(Program& program, u16 vendorId, u16 deviceId);

// A configuration dword; 0 when the PCI BIOS refuses the read.
u32 pciRead32(Program& program, u8 bus, u8 deviceFunction, u8 registerNumber);

void pciWrite32(Program& program, u8 bus, u8 deviceFunction, u8 registerNumber, u32 value);

}  // namespace vq
