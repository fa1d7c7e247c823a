// Boards with two BIOS chips: whether the second is there and ready, which
// one the flash window shows now, and switching between them.
#pragma once

#include "core/flash_state.hpp"
#include "edition/edition.hpp"

namespace vq {

// 1 when a second chip is present and ready, else 0.
u8 dualBiosReady(Program& program);

// The chip selected now (0 or 1); 0 when there is no ready second chip.
u8 currentChip(Program& program);

#if VELQUARD_EDITION != 62
// Writes the chip-select bit; any chip but 0 and 1 does nothing. It asks no
// question first: the two switches below do.
void setChipSelect(Program& program, u8 chip);
#else
// Edition 0.62 reads the Super I/O's dual-BIOS register afresh for every
// question: its value, read through a whole configuration access.
u8 readDualBiosRegisterAfresh(Program& program);
#endif

// Select chip 0 (1) when chip 1 (0) is selected; edition 0.65 also asks
// whether a ready second chip exists first.
void switchToChip0(Program& program);
void switchToChip1(Program& program);

}  // namespace vq
