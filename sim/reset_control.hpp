// The chipset's reset control register at port 0xCF9.
#pragma once

#include <memory>

#include "sim/pci.hpp"
#include "sim/virtual_board.hpp"

namespace vsim {

// A write with the CPU-reset bit ends the run: a global reset when the full
// reset bit is set, or when a hard reset is asked for while the
// power-management controller's global-reset enable is on; a reset otherwise.
void installResetControl(VirtualBoard& board, std::shared_ptr<const PciBus> pci);

}  // namespace vsim
