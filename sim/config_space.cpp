/*
 * Routes register accesses by number: register 0x07 holds the selected device, lower registers
 * share one array, and higher ones go to the selected device's own bank.
 */
#include "sim/config_space.hpp"

namespace vsim {

u8 ConfigSpace::read(u8 reg) const {
    if (reg == deviceSelect) return device_;
    if (reg < firstDeviceRegister) return global_[reg];
    auto it = deviceRegisters_.find(device_);
    // Reading a device that was never written or preset gives 0 and creates no bank.
    return it == deviceRegisters_.end() ? 0 : it->second[reg];
}

void ConfigSpace::write(u8 reg, u8 value) {
    if (reg == deviceSelect) {
        device_ = value;
    } else if (reg < firstDeviceRegister) {
        global_[reg] = value;
    } else {
        deviceRegisters_[device_][reg] = value;
    }
}

}  // namespace vsim
