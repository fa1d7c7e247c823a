// The board's dual-BIOS register, as a Super I/O or an EC holds it: bit 1
// says whether the second chip is present and ready, bit 0 is the chip-select
// line itself, so it reads the chip the flash window shows and a write of it
// switches the window (and every flash interface) at once.
#pragma once

#include "sim/virtual_board.hpp"

namespace vsim {

// The keys "dualBios" and "secondChipReady" of a device's section.
struct DualBiosSettings {
    bool controlsChips = false;  // this device drives the chip-select line
    bool secondChipReady = true;
};

DualBiosSettings parseDualBiosSettings(const Section& section, const BoardConfig& board);

class DualBiosRegister {
public:
    DualBiosRegister(VirtualBoard& board, DualBiosSettings settings) : board_(board), settings_(settings) {}

    bool controlsChips() const { return settings_.controlsChips; }
    u8 read() const;
    // `acting` false: the device is not carrying out writes (a hung EC), so
    // the line stays where it is.
    void write(u8 value, bool acting = true);

private:
    VirtualBoard& board_;
    DualBiosSettings settings_;
    u8 otherBits_ = 0;  // bits 2-7 read back as written
};

}  // namespace vsim
