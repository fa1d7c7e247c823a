// The register file behind a configuration index/data port pair, as Super
// I/O chips lay it out: registers below 0x30 are global, register 0x07
// selects the logical device, and 0x30 onwards belong to the selected
// device. Everything reads 0 until written.
#pragma once

#include <array>
#include <map>

#include "sim/config.hpp"

namespace vsim {

class ConfigSpace {
public:
    static constexpr u8 deviceSelect = 0x07;

    u8 device() const { return device_; }
    u8 read(u8 reg) const;
    void write(u8 reg, u8 value);
    // Sets a register of a logical device, as the board's firmware left it.
    void preset(u8 device, u8 reg, u8 value) { deviceRegisters_[device][reg] = value; }

private:
    static constexpr u8 firstDeviceRegister = 0x30;

    u8 device_ = 0;
    std::array<u8, firstDeviceRegister> global_{};
    std::map<u8, std::array<u8, 256>> deviceRegisters_;
};

}  // namespace vsim
