#include "driver/ending.hpp"

#include "core/console.hpp"
#include "core/exits.hpp"
#include "platform/acpi_tables.hpp"
#include "platform/pci_bios.hpp"
#include "platform/pm_timer.hpp"
#include "platform/pmc.hpp"
#include "platform/power_control.hpp"
#include "platform/reset.hpp"

namespace vq {

namespace {

// The power-management controller whose global-reset bit cuts the power.
constexpr u16 intelVendor = 0x8086;
constexpr u16 pmcDevice = 0xA121;

[[noreturn]] void powerCycleCountDown(Program& program) {
    const u16 location = pciFind(program, intelVendor, pmcDevice);
    // With the global reset the chipset removes power itself, so a short wait
    // will do; without it the user gets time to read the line.
    u32 count = 3;
    if (location != pciNoDevice) {
        count = 1;
        enableGlobalReset(program, location);
    }
    acpiLocate(program);  // the waits need the PM timer
    putLine(program, "A power cycling reset is required to finish the BIOS update process.");
    nextRow(program);
    for (u32 i = 0; i <= count; ++i) {
        putText(program, "Please wait for the reset in   seconds...", program.state.row, 3, textAttribute);
        putNumber(program, count - i, program.state.row, 32, brightAttribute);
        waitTenths(program, 10);
    }
    resetSystem(program);
}

}  // namespace

void endUpdate(Program& program, bool programmed) {
    const FlashState& state = program.state;
    const bool noReboot = (state.optionFlags & optionNoReboot) != 0;
    if (state.needPowerCycle != 0 && !noReboot) powerCycleCountDown(program);
    if ((state.extraFlags & extraReset) != 0) resetSystem(program);
    if (noReboot) finish(program, programmed ? exitSuccess : exitFailure);
    putLine(program, "Press Any Key to Turn System Off...");
    for (;;) {
        program.machine.readKey();
        powerOff(program);
    }
}

}  // namespace vq
