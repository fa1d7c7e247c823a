// The chipset's power-management controller: whether the board has one the
// utility knows, and the bit that turns the reset at port 0xCF9 into a global
// reset (the whole platform loses power, the flash part included).
#pragma once

#include "core/flash_state.hpp"

namespace vq {

// Sets the global-reset enable of the controller at `location`; does nothing
// for pciNoDevice.
void enableGlobalReset(Program& program, u16 location);

// True when one of the known controllers answers the PCI BIOS.
bool pmcPresent(Program& program);

}  // namespace vq
