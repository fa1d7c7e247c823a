// PCI functions with configuration space, and the PCI BIOS (INT 1Ah) that
// reaches them: find device (B102h), read and write a configuration dword
// (B10Ah, B10Dh). Configured by the "pci" section of board.json.
#pragma once

#include <array>
#include <memory>
#include <vector>

#include "sim/virtual_board.hpp"

namespace vsim {

struct PciFunction {
    u8 bus = 0;
    u8 deviceFunction = 0;  // device × 8 + function
    std::array<u32, 64> dwords{};  // configuration space; dword 0 holds the IDs
    bool readsFail = false;        // the PCI BIOS refuses to read this function

    u16 vendorId() const { return static_cast<u16>(dwords[0]); }
    u16 deviceId() const { return static_cast<u16>(dwords[0] >> 16); }
    u16 location() const { return static_cast<u16>((bus << 8) | deviceFunction); }
};

struct PciBus {
    std::vector<PciFunction> functions;  // in bus, device, function order

    PciFunction* at(u16 location);
    // The index-th function (from 0) with these IDs.
    const PciFunction* find(u16 vendorId, u16 deviceId, u16 index) const;
};

// The power-management controller whose dword 0xAC bit 20 turns the reset at
// port 0xCF9 into a global reset.
inline constexpr u16 pmcVendorId = 0x8086;
inline constexpr u16 pmcDeviceId = 0xA121;
inline constexpr u8 pmcResetControl = 0xAC;
inline constexpr u32 pmcGlobalResetEnable = 0x00100000;

// Reads the section, installs the PCI BIOS (unless "bios" is false) and
// answers the bus for the devices that look into it.
std::shared_ptr<PciBus> installPci(VirtualBoard& board);

}  // namespace vsim
