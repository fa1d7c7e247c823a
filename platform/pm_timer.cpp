#include "platform/pm_timer.hpp"

namespace vq {

namespace {
constexpr u16 timerOffset = 8;          // from the PM1a event block
constexpr u16 timerStatus = 0x0001;     // TMR_STS in PM1 status: set at each flip of timer bit 23
constexpr u32 ticksPerMillisecond = 3579;
constexpr u32 ticksPerTenth = 357961;   // 100.0018 ms
constexpr u32 timerRange24 = 0x1000000;
constexpr u32 low24 = 0xFFFFFF;

u32 readTimer(Program& program) {
    return program.machine.inPort32(static_cast<u16>(program.state.pm1aEvtPort + timerOffset));
}

// Ticks for `count` microseconds, rounded up, in the 16-bit arithmetic the
// domain of delayUs is defined by.
u16 ticksFor(u32 count) {
    const u32 product = static_cast<u32>(static_cast<u16>(count)) * ticksPerMillisecond;
    u16 ticks = static_cast<u16>(product / 1000);
    if (product % 1000 != 0) ticks = static_cast<u16>(ticks + 1);
    return ticks;
}
}  // namespace

void delayUs(Program& program, u32 count) {
    Machine& machine = program.machine;
    const u16 statusPort = program.state.pm1aEvtPort;
    if (statusPort == 0) return;
    const u16 ticks = ticksFor(count);

    machine.outPort16(statusPort, timerStatus);
    u32 target = (readTimer(program) & low24) + ticks;
    // A target past the end of the 24-bit range is reached only after the
    // wrap; the timer status reports it (bit 23 flips back to 0).
    while (target >= timerRange24) {
        while ((machine.inPort16(statusPort) & timerStatus) == 0) {
        }
        machine.outPort16(statusPort, timerStatus);
        target -= timerRange24;
    }
    while ((readTimer(program) & low24) < target) {
    }
}

void waitTenth(Program& program) {
    if (program.state.pm1aEvtPort == 0) return;
    const u32 start = readTimer(program);
    for (;;) {
        const u32 now = readTimer(program);
        u32 elapsed = now - start;
        if (now < start) {
            // Wrapped. A start with any of its top 8 bits set can only come
            // from a 32-bit timer; otherwise the timer is 24 bits wide.
            elapsed = (start & 0xFF000000u) != 0 ? now + (0u - start) : now + (timerRange24 - start);
        }
        if (elapsed >= ticksPerTenth) return;
    }
}

void waitTenths(Program& program, u32 count) {
    for (u32 i = 0; i < count; ++i) waitTenth(program);
}

}  // namespace vq
