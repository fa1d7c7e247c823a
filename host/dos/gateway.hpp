// What the start-up hands the 32-bit part, and the one way back to real mode.
//
// The 16-bit start-up (start.asm) loads the 32-bit image, runs it in flat
// protected mode and serves its real-mode interrupt calls; another host may
// load the same bytes and serve the same calls. docs/dos-host.md describes
// the load layout and this calling convention; the offsets below are the
// ones the start-up's assembly uses, so they are pinned.
#pragma once

#include <cstddef>

#include "core/machine.hpp"

namespace vqdos {

using vq::u16;
using vq::u32;
using vq::u8;

// Registers of one real-mode interrupt call, in and out. The gateway loads
// every field, issues the interrupt with interrupts enabled, and stores every
// field back; `flags` is only an answer (bit 0: carry).
struct RealModeCall {
    u32 eax = 0;
    u32 ebx = 0;
    u32 ecx = 0;
    u32 edx = 0;
    u32 esi = 0;
    u32 edi = 0;
    u32 ebp = 0;
    u16 ds = 0;
    u16 es = 0;
    u16 flags = 0;
    u8 interrupt = 0;
    u8 reserved = 0;
};
static_assert(offsetof(RealModeCall, ds) == 28 && offsetof(RealModeCall, flags) == 32 &&
              offsetof(RealModeCall, interrupt) == 34 && sizeof(RealModeCall) == 36);

inline constexpr u16 carryFlag = 1;

// cdecl; keeps EBX, ESI, EDI, EBP and the segment registers. INT 21h with
// AH = 4Ch does not come back: the host ends the process with AL as the exit code.
using Gateway = void (*)(RealModeCall* call);

inline constexpr u32 bootMagic = 0x49425156;  // "VQBI"

struct BootInfo {
    u32 magic;
    u32 gateway;             // linear address of the Gateway
    u32 transferBuffer;      // linear address of a buffer below 1 MiB ...
    u32 transferSegment;     // ... its real-mode segment (offset 0)
    u32 transferBytes;       // ... and its size
    u32 psp;                 // linear address of the program segment prefix
    u32 loadBase;            // where the image was loaded
    u32 heapBase;            // the free memory the program may use,
    u32 heapBytes;           // its own and nobody else's
};
static_assert(offsetof(BootInfo, heapBytes) == 32 && sizeof(BootInfo) == 36);

}  // namespace vqdos
