// The power button and the S5 power-off, through the ACPI PM1 registers.
#pragma once

#include "core/flash_state.hpp"

namespace vq {

// Clears the power-button enable, so that a press does not cut the power
// while the flash is rewritten. Nothing re-enables it.
void maskPowerButton(Program& program);

// Asks for sleep state S5. Comes back when the tables are missing or the
// machine did not switch off.
void powerOff(Program& program);

}  // namespace vq
