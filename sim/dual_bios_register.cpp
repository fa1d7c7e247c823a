/*
 * Parses the dual-BIOS keys and implements the register, reading the chip-select from the board
 * and writing it through to the board, while only bits 2-7 are kept here.
 */
#include "sim/dual_bios_register.hpp"

namespace vsim {

namespace {
constexpr u8 readyBit = 0x02;
constexpr u8 selectBit = 0x01;
}  // namespace

DualBiosSettings parseDualBiosSettings(const Section& section, const BoardConfig& board) {
    DualBiosSettings s;
    s.controlsChips = section.flagOr("dualBios", false);
    s.secondChipReady = section.flagOr("secondChipReady", true);
    // Controlling chips requires exactly two chips, because bit 0 can name only chip 0 or chip 1.
    if (s.controlsChips && board.chips.size() != 2)
        section.fail("dualBios", "a dual-BIOS register needs a board with two chips");
    return s;
}

u8 DualBiosRegister::read() const {
    u8 value = otherBits_;
    if (settings_.secondChipReady) value |= readyBit;
    if (board_.selectedChip() != 0) value |= selectBit;
    return value;
}

void DualBiosRegister::write(u8 value, bool acting) {
    // Bits 0 and 1 are never stored; each read builds them again from the settings and the board.
    otherBits_ = static_cast<u8>(value & ~(readyBit | selectBit));
    if (acting) board_.selectChip(value & selectBit);
}

}  // namespace vsim
