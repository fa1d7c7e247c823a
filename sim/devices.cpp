/*
 * Installs every device and firmware service on the board in a fixed order, handing the PCI bus
 * and the NOR flash made by earlier installers to the ones that need them.
 */
#include "sim/devices.hpp"

#include "sim/acpi.hpp"
#include "sim/bios_identifier.hpp"
#include "sim/block_table_firmware.hpp"
#include "sim/embedded_controller.hpp"
#include "sim/flash_service.hpp"
#include "sim/pci.hpp"
#include "sim/reset_control.hpp"
#include "sim/super_io.hpp"
#include "sim/variable_service.hpp"

namespace vsim {

void installDevices(VirtualBoard& board) {
    const std::shared_ptr<PciBus> pci = installPci(board);
    installResetControl(board, pci);
    installAcpi(board);
    // The flash comes from the flash service, so the flash service is installed before the two
    // installers that take it.
    const std::shared_ptr<NorFlash> flash = installFlashService(board);
    installBlockTableFirmware(board, flash);
    installSuperIo(board);
    installEmbeddedController(board);
    installBiosIdentifier(board);
    installVariableService(board, flash);
}

}  // namespace vsim
