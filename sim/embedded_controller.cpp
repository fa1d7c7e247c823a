#include "sim/embedded_controller.hpp"

#include <array>
#include <memory>
#include <optional>

#include "sim/config_space.hpp"
#include "sim/dual_bios_register.hpp"

namespace vsim {

namespace {

constexpr u16 configIndexPort = 0x4E;
constexpr u8 ecDevice = 0x10;
constexpr u8 baseHigh = 0x60;
constexpr u8 baseLow = 0x61;
constexpr u8 dualBiosRegister = 0x2A;
constexpr u8 handshakeRegister = 0x2B;
constexpr u8 handshakeBit = 0x01;

// The EC's firmware looks at its mailbox on a 100 µs tick; a request takes it
// `handshakePolls` ticks and half of one more, so a program that polls every
// 100 µs sees the handshake bit set that many times.
constexpr u64 tickNs = 100'000;

struct Settings {
    u16 base = 0x0A00;
    std::optional<u64> handshakePolls = 3;  // none: the EC never answers
};

Settings parseSettings(const Section& section) {
    Settings s;
    s.base = static_cast<u16>(section.numberOr("basePort", 0x0A00, 0xFFFE));
    if (s.base == 0) section.fail("basePort", "expected a port from 1 to 0xFFFE");
    const Json& polls = section.raw("handshakePolls");
    if (polls.is_string() && polls.get<std::string>() == "never") {
        s.handshakePolls.reset();
    } else {
        s.handshakePolls = section.numberOr("handshakePolls", 3, 0xFFFFFFFFull);
    }
    return s;
}

// The EC's configuration pair: always open, its base registers fixed by the board.
struct EcConfiguration {
    ConfigSpace space;
    u8 index = 0;

    void writeData(u8 value) {
        const bool baseRegister = space.device() == ecDevice && (index == baseHigh || index == baseLow);
        if (!baseRegister) space.write(index, value);
    }
};

// A write of the chip-select bit is a request to the EC's firmware: it is
// carried out only when the program then sets the handshake bit, and only
// once the firmware has had the time to do it, when it clears the bit. Until
// then the line (and register 0x2A's bit 0) stays where it was.
struct Ec {
    Ec(VirtualBoard& b, DualBiosRegister dual, Settings s) : board(b), dualBios(dual), settings(s) {}

    VirtualBoard& board;
    DualBiosRegister dualBios;
    Settings settings;
    std::array<u8, 256> registers{};
    u8 index = 0;
    std::optional<u8> requestedSelect;  // the last write of register 0x2A no handshake has taken yet
    std::optional<u8> handshakeSelect;  // the write the running handshake carries out
    std::optional<u64> handshakeDoneAt;  // virtual time at which the firmware finishes

    bool hung() const { return !settings.handshakePolls.has_value(); }

    // The firmware's work, looked at whenever the program reaches the EC.
    void settle() {
        if (!handshakeDoneAt || board.now() < *handshakeDoneAt) return;
        handshakeDoneAt.reset();
        if (handshakeSelect) dualBios.write(*handshakeSelect);
        handshakeSelect.reset();
        registers[handshakeRegister] = static_cast<u8>(registers[handshakeRegister] & ~handshakeBit);
    }

    u8 readData() {
        settle();
        if (index == dualBiosRegister && dualBios.controlsChips()) return dualBios.read();
        return registers[index];
    }

    void writeData(u8 value) {
        settle();
        if (index == dualBiosRegister && dualBios.controlsChips()) {
            dualBios.write(value, false);  // the other bits at once, the line by the firmware
            requestedSelect = value;
            return;
        }
        registers[index] = value;
        if (index == handshakeRegister && (value & handshakeBit) != 0 && !hung() && !handshakeDoneAt) {
            // The firmware takes the request written before the handshake.
            handshakeSelect = requestedSelect;
            requestedSelect.reset();
            handshakeDoneAt = board.now() + *settings.handshakePolls * tickNs + tickNs / 2;
        }
    }
};

}  // namespace

void installEmbeddedController(VirtualBoard& board) {
    if (!board.config().document.contains("embeddedController")) return;
    const Section section = board.config().section("embeddedController");
    const DualBiosSettings dual = parseDualBiosSettings(section, board.config());
    if (dual.controlsChips && board.config().section("superIo").flagOr("dualBios", false))
        section.fail("dualBios", "the Super I/O already holds the dual-BIOS register");
    const Settings settings = parseSettings(section);

    auto configuration = std::make_shared<EcConfiguration>();
    configuration->space.preset(ecDevice, baseHigh, static_cast<u8>(settings.base >> 8));
    configuration->space.preset(ecDevice, baseLow, static_cast<u8>(settings.base));
    PortHandler config;
    config.read = [configuration](u16 port, unsigned) -> u32 {
        return port == configIndexPort ? configuration->index : configuration->space.read(configuration->index);
    };
    config.write = [configuration](u16 port, u32 value, unsigned) {
        if (port == configIndexPort) {
            configuration->index = static_cast<u8>(value);
        } else {
            configuration->writeData(static_cast<u8>(value));
        }
    };
    board.claimPorts(configIndexPort, 2, "ec-config", std::move(config));

    auto ec = std::make_shared<Ec>(board, DualBiosRegister(board, dual), settings);
    PortHandler pair;
    pair.read = [ec](u16 port, unsigned) -> u32 { return port == ec->settings.base ? ec->index : ec->readData(); };
    pair.write = [ec](u16 port, u32 value, unsigned) {
        if (port == ec->settings.base) {
            ec->index = static_cast<u8>(value);
        } else {
            ec->writeData(static_cast<u8>(value));
        }
    };
    board.claimPorts(settings.base, 2, "ec", std::move(pair));
}

}  // namespace vsim
