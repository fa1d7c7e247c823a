// The requests of the firmware flash service, all through the FlashRequest
// of the state and the command byte `smiCommand`.
//
// Flash addresses are physical addresses of the flash window (the flash's
// last byte at 0xFFFFFFFF); buffers are heap blocks, or bytes inside them,
// whose physical address goes to the firmware. Nothing but the probe looks
// at the answer: whether a read, erase or write worked shows only when the
// flash is read back.
#pragma once

#include "core/flash_state.hpp"

namespace vq {

// The command byte the probe always goes out with.
inline constexpr u8 probeCommand = 0x90;

// True when the service answered with one of the two handshakes and no
// error; `serviceTag` is then the tag that answer selects.
bool serviceProbe(Program& program);

void serviceRead(Program& program, u32 flashAddress, u8* buffer, u32 length);
void serviceErase(Program& program, u32 flashAddress, u32 length);
void serviceWrite(Program& program, const u8* buffer, u32 flashAddress, u32 length);
// Every run of reads, erases and writes is bracketed by one begin and one end.
void serviceBegin(Program& program);
void serviceEnd(Program& program);
// Sent once, after the image was accepted and before programming starts.
void serviceNotify(Program& program);

}  // namespace vq
