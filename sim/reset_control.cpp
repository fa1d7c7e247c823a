/*
 * Models the reset control register at port 0xCF9 as one latched byte. Reads return the kept
 * SYS_RST and FULL_RST bits, and a write carrying RST_CPU ends the run through the board. The
 * power-management controller's enable bit is looked up on the shared PCI bus at each such write.
 */
#include "sim/reset_control.hpp"

namespace vsim {

namespace {
constexpr u16 resetControlPort = 0xCF9;
constexpr u8 systemReset = 0x02;  // SYS_RST: hard rather than soft reset
constexpr u8 resetCpu = 0x04;     // RST_CPU: the write that starts the reset
constexpr u8 fullReset = 0x08;    // FULL_RST: power cycle

bool globalResetEnabled(const PciBus& pci) {
    const PciFunction* pmc = pci.find(pmcVendorId, pmcDeviceId, 0);
    // Byte offset 0xAC is dword 43. A board without the controller never has the enable on.
    return pmc != nullptr && (pmc->dwords[pmcResetControl / 4] & pmcGlobalResetEnable) != 0;
}
}  // namespace

void installResetControl(VirtualBoard& board, std::shared_ptr<const PciBus> pci) {
    auto latched = std::make_shared<u8>(0);
    PortHandler handler;
    handler.read = [latched](u16, unsigned) -> u32 { return *latched; };
    handler.write = [&board, pci, latched](u16, u32 value, unsigned) {
        const u8 byte = static_cast<u8>(value);
        *latched = static_cast<u8>(byte & (systemReset | fullReset));
        if ((byte & resetCpu) == 0) return;
        // Example: 0x06 gives a global reset only with the enable on, 0x0E always gives one, and
        // 0x04 gives a plain reset.
        const bool global = (byte & fullReset) != 0 || ((byte & systemReset) != 0 && globalResetEnabled(*pci));
        board.end(global ? Outcome::globalReset : Outcome::reset);
    };
    board.claimPorts(resetControlPort, 1, "reset control", std::move(handler));
}

}  // namespace vsim
