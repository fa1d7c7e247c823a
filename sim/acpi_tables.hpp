// The bytes of the board's ACPI tables (ACPI 1.0 layouts, checksums right).
#pragma once

#include <optional>
#include <vector>

#include "sim/config.hpp"

namespace vsim {

inline constexpr u32 rsdpBytes = 20;

std::vector<u8> buildRsdp(u32 rsdtAddress);
std::vector<u8> buildRsdt(const std::vector<u32>& tables);
std::vector<u8> buildMadt();  // a multiple-APIC table with no entries: another table the RSDT lists

struct FacpContents {
    u32 dsdt = 0;
    u16 smiCommand = 0;
    u8 acpiEnable = 0;
    u16 pm1aEventBlock = 0;
    u16 pm1aControlBlock = 0;
    u16 pm1bControlBlock = 0;
    bool timer32 = false;
};
std::vector<u8> buildFacp(const FacpContents& contents);

// A DSDT with the sleep packages _S0 and, when a type is given, _S5, in the
// AML that iasl makes of "Name (_S5, Package (0x04) {type, type, 0, 0})".
std::vector<u8> buildDsdt(std::optional<u8> s5SleepType);

// The same definitions without the table header, as a test compares them with iasl's.
std::vector<u8> dsdtDefinitions(std::optional<u8> s5SleepType);

}  // namespace vsim
