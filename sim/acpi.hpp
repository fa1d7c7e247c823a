// ACPI on the virtual board: the RSDP in the BIOS segment (or wherever the
// board puts it), an area of board memory with the RSDT, a MADT, the FACP and
// the DSDT, and the fixed hardware they describe. Configured by the "acpi"
// section of board.json; a board without that section has no ACPI.
#pragma once

#include "sim/virtual_board.hpp"

namespace vsim {

void installAcpi(VirtualBoard& board);

}  // namespace vsim
