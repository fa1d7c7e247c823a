/*
 * Emulates a Super I/O behind two ports. Index-port writes advance the entry-key match and, once
 * configuration is on, select the register. The data port then reaches either the dual-BIOS
 * register or the general configuration space. Both port handlers share one SuperIo through a
 * pointer, so key progress, mode and index persist across accesses.
 */
#include "sim/super_io.hpp"

#include <array>
#include <memory>

#include "sim/config_space.hpp"
#include "sim/dual_bios_register.hpp"

namespace vsim {

namespace {

constexpr u16 indexPort = 0x2E;
constexpr std::array<u8, 4> entryKey{0x87, 0x01, 0x55, 0x55};
constexpr u8 gpioDevice = 0x07;
constexpr u8 dualBiosRegister = 0xEF;

struct SuperIo {
    explicit SuperIo(DualBiosRegister dual) : dualBios(dual) {}

    DualBiosRegister dualBios;
    ConfigSpace space;
    std::size_t keyProgress = 0;
    bool configuring = false;
    u8 index = 0;

    // Register 0xEF of device 7 goes to the dual-BIOS register only when it controls the chips.
    // Otherwise it stays a plain configuration-space byte.
    bool isDualBiosRegister() const {
        return dualBios.controlsChips() && space.device() == gpioDevice && index == dualBiosRegister;
    }

    void writeIndex(u8 value) {
        if (value == entryKey[keyProgress]) {
            if (++keyProgress == entryKey.size()) {
                configuring = true;
                keyProgress = 0;
            }
        } else {
            // A byte that breaks the key restarts the match, counting it as the first key byte
            // when it is 0x87. Example: 0x87 0x87 0x01 0x55 0x55 still enters.
            keyProgress = value == entryKey[0] ? 1 : 0;
        }
        // Once configuring, every index write selects a register, including the key's final 0x55.
        if (configuring) index = value;
    }

    u8 readData() const {
        if (!configuring) return 0xFF;
        return isDualBiosRegister() ? dualBios.read() : space.read(index);
    }

    void writeData(u8 value) {
        if (!configuring) return;
        if (isDualBiosRegister()) {
            dualBios.write(value);
        } else {
            space.write(index, value);
        }
    }
};

}  // namespace

void installSuperIo(VirtualBoard& board) {
    // Without the section no ports are claimed, so both read as unclaimed.
    if (!board.config().document.contains("superIo")) return;
    const Section section = board.config().section("superIo");
    auto chip = std::make_shared<SuperIo>(DualBiosRegister(board, parseDualBiosSettings(section, board.config())));
    PortHandler handler;
    handler.read = [chip](u16 port, unsigned) -> u32 {
        // Before entry, the index port also reads all ones.
        if (port == indexPort) return chip->configuring ? chip->index : 0xFF;
        return chip->readData();
    };
    handler.write = [chip](u16 port, u32 value, unsigned) {
        if (port == indexPort) {
            chip->writeIndex(static_cast<u8>(value));
        } else {
            chip->writeData(static_cast<u8>(value));
        }
    };
    // Claims 0x2E and 0x2F; any port other than the index takes the data path.
    board.claimPorts(indexPort, 2, "super-io", std::move(handler));
}

}  // namespace vsim
