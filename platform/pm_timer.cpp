#include "platform/pm_timer.hpp"

namespace vq {

namespace {
constexpr u16 timerOffset = 8;  // from the PM1a event block
constexpr u32 ticksPerMillisecond = 3579;
constexpr u32 ticksPerTenth = 357961;  // 100.0018 ms
// The timer is 24 or 32 bits wide and the program does not know which. The
// difference of two readings modulo 2^24 is the ticks between them at either
// width, as long as they lie less than 2^24 ticks (4.7 s) apart, which two
// polls of a busy wait always do; a longer gap could only lengthen a wait.
constexpr u32 low24 = 0xFFFFFF;

u32 readTimer(Program& program) {
    return program.machine.inPort32(static_cast<u16>(program.state.pm1aEvtPort + timerOffset));
}

// Polls until `ticks` timer ticks have passed since the first reading.
void waitTicks(Program& program, u32 ticks) {
    u32 last = readTimer(program);
    u32 elapsed = 0;
    while (elapsed < ticks) {
        const u32 now = readTimer(program);
        elapsed += (now - last) & low24;
        last = now;
    }
}

#if VELQUARD_EDITION != 62
// Ticks for `count` microseconds, rounded up, in the 16-bit arithmetic the
// domain of delayUs is defined by.
u16 ticksFor(u32 count) {
    const u32 product = static_cast<u32>(static_cast<u16>(count)) * ticksPerMillisecond;
    u16 ticks = static_cast<u16>(product / 1000);
    if (product % 1000 != 0) ticks = static_cast<u16>(ticks + 1);
    return ticks;
}
#endif
}  // namespace

#if VELQUARD_EDITION != 62
void delayUs(Program& program, u32 count) {
    if (program.state.pm1aEvtPort == 0) return;
    waitTicks(program, ticksFor(count));
}
#endif

void waitTenth(Program& program) {
    if (program.state.pm1aEvtPort == 0) return;
    waitTicks(program, ticksPerTenth);
}

void waitTenths(Program& program, u32 count) {
    for (u32 i = 0; i < count; ++i) waitTenth(program);
}

}  // namespace vq
