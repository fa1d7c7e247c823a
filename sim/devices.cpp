#include "sim/devices.hpp"

#include "sim/acpi.hpp"
#include "sim/flash_service.hpp"
#include "sim/pci.hpp"
#include "sim/reset_control.hpp"

namespace vsim {

void installDevices(VirtualBoard& board) {
    const std::shared_ptr<PciBus> pci = installPci(board);
    installResetControl(board, pci);
    installAcpi(board);
    installFlashService(board);
}

}  // namespace vsim
