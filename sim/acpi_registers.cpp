#include "sim/acpi_registers.hpp"

#include <memory>

namespace vsim {

namespace {

constexpr u16 timerStatus = 0x0001;  // TMR_STS
constexpr u16 sciEnable = 0x0001;    // SCI_EN in PM1 control
constexpr u16 sleepEnable = 0x2000;  // SLP_EN, write-only
constexpr unsigned sleepTypeShift = 10;
constexpr u64 nanosecondsPerSecond = 1000000000;

struct PmState {
    PmRegisterSettings settings;
    u64 flipsAtClear = 0;  // flips of the timer's top bit counted when TMR_STS was last cleared
    u16 enable = 0;
    u16 control[2] = {0, 0};  // PM1a, PM1b
    bool sleepAsked[2] = {false, false};

    // Ticks since the timer's start value, counted from virtual time 0.
    u64 ticks(u64 now) const {
        const u64 seconds = now / nanosecondsPerSecond;
        const u64 rest = now % nanosecondsPerSecond;
        return settings.timerStart + seconds * pmTimerHz + rest * pmTimerHz / nanosecondsPerSecond;
    }
    u32 timer(u64 now) const {
        const u64 mask = settings.timerBits == 32 ? 0xFFFFFFFFull : 0xFFFFFFull;
        return static_cast<u32>(ticks(now) & mask);
    }
    // TMR_STS is set whenever the timer's most significant bit changes: bit 23
    // of a 24-bit timer, bit 31 of a 32-bit one.
    u64 flips(u64 now) const { return ticks(now) >> (settings.timerBits - 1); }
};

// A register read or written at a byte offset inside it.
u32 readAt(u32 value, u16 port, u16 base) { return value >> (8 * (port - base)); }
u16 mergeAt(u16 old, u32 value, u16 port, u16 base, unsigned width) {
    const unsigned shift = 8 * (port - base);
    const u32 mask = (width >= 2 ? 0xFFFFu : 0xFFu) << shift;
    return static_cast<u16>((old & ~mask) | ((value << shift) & mask));
}

void claimControl(VirtualBoard& board, const std::shared_ptr<PmState>& state, unsigned half) {
    const u16 base = half == 0 ? state->settings.pm1aControlBlock : state->settings.pm1bControlBlock;
    PortHandler handler;
    handler.read = [state, half, base](u16 port, unsigned) { return readAt(state->control[half], port, base); };
    handler.write = [&board, state, half, base](u16 port, u32 value, unsigned width) {
        const u16 written = mergeAt(state->control[half], value, port, base, width);
        state->control[half] = static_cast<u16>(written & ~sleepEnable);
        if ((written & sleepEnable) == 0) return;
        // Any sleep type but S5 is not modelled: the board stays on.
        state->sleepAsked[half] = ((written >> sleepTypeShift) & 7) == state->settings.s5SleepType;
        const bool twoHalves = state->settings.pm1bControlBlock != 0;
        if (state->sleepAsked[0] && (!twoHalves || state->sleepAsked[1])) board.end(Outcome::powerOff);
    };
    board.claimPorts(base, 2, half == 0 ? "PM1a control" : "PM1b control", std::move(handler));
}

}  // namespace

void installPmRegisters(VirtualBoard& board, const PmRegisterSettings& settings) {
    auto state = std::make_shared<PmState>();
    state->settings = settings;
    state->enable = settings.pm1Enable;
    state->flipsAtClear = state->flips(0);
    const u16 event = settings.pm1aEventBlock;

    PortHandler status;
    status.quiet = true;  // polled while waiting for the timer to wrap
    status.read = [&board, state, event](u16 port, unsigned) {
        const u16 value = state->flips(board.now()) != state->flipsAtClear ? timerStatus : 0;
        return readAt(value, port, event);
    };
    status.write = [&board, state, event](u16 port, u32 value, unsigned) {
        if (port == event && (value & timerStatus) != 0) state->flipsAtClear = state->flips(board.now());
    };
    board.claimPorts(event, 2, "PM1 status", std::move(status));

    const u16 enableAt = static_cast<u16>(event + 2);
    PortHandler enable;
    enable.read = [state, enableAt](u16 port, unsigned) { return readAt(state->enable, port, enableAt); };
    enable.write = [state, enableAt](u16 port, u32 value, unsigned width) {
        state->enable = mergeAt(state->enable, value, port, enableAt, width);
    };
    board.claimPorts(enableAt, 2, "PM1 enable", std::move(enable));

    const u16 timerAt = settings.timerBlock != 0 ? settings.timerBlock : static_cast<u16>(event + 8);
    PortHandler timer;
    timer.quiet = true;  // polled by every wait
    timer.read = [&board, state, timerAt](u16 port, unsigned) {
        return readAt(state->timer(board.now()), port, timerAt);
    };
    board.claimPorts(timerAt, 4, "PM timer", std::move(timer));

    claimControl(board, state, 0);
    if (settings.pm1bControlBlock != 0) claimControl(board, state, 1);

    board.onSmi(settings.acpiEnable, "ACPI enable", [&board, state](const vq::SmiRegisters&) {
        for (u16& control : state->control) control |= sciEnable;
        board.log().add(board.now(), "acpi-enable");
    });
}

}  // namespace vsim
