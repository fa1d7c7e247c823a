// The ACPI fixed hardware: PM1 status and enable, the PM timer, PM1a and
// PM1b control with the S5 power-off, and the ACPI-enable SMI.
#pragma once

#include "sim/virtual_board.hpp"

namespace vsim {

inline constexpr u64 pmTimerHz = 3579545;

struct PmRegisterSettings {
    u16 pm1aEventBlock = 0;    // status at +0, enable at +2
    u16 timerBlock = 0;        // the PM timer; 0: at the event block + 8
    u16 pm1aControlBlock = 0;
    u16 pm1bControlBlock = 0;  // 0: none
    unsigned timerBits = 24;   // 24 or 32
    u32 timerStart = 0;        // the timer's value at virtual time 0
    u16 pm1Enable = 0;         // the enable register at start
    u8 s5SleepType = 7;        // SLP_TYP that switches the board off
    u8 acpiEnable = 0;         // the byte on the SMI command port that turns ACPI on
};

void installPmRegisters(VirtualBoard& board, const PmRegisterSettings& settings);

}  // namespace vsim
