// Busy waits on the ACPI power-management timer (3.579545 MHz), 24 or 32
// bits wide. They add up the ticks between successive readings and do not
// rely on the timer status bit, whose period depends on the width.
//
// They need pm1aEvtPort, which acpiLocate fills. Without it there is no
// clock to measure by, and every wait returns at once.
#pragma once

#include "core/flash_state.hpp"
#include "edition/edition.hpp"

namespace vq {

#if VELQUARD_EDITION != 62
// Waits `count` microseconds; count × 3579 / 1000 must fit in 16 bits. Only
// the EC handshake needs it, and edition 0.62 has none.
void delayUs(Program& program, u32 count);
#endif

// Waits 100 ms.
void waitTenth(Program& program);

// Waits `count` times 100 ms.
void waitTenths(Program& program, u32 count);

}  // namespace vq
