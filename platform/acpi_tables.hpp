// Finding the ACPI tables the firmware left in memory: the RSDP in the BIOS
// segment, the RSDT it points to, and the FACP listed there.
#pragma once

#include <optional>

#include "core/flash_state.hpp"

namespace vq {

namespace rsdp {
inline constexpr u32 searchBase = 0xF0000;    // only the BIOS segment is searched
inline constexpr u32 searchLength = 0xFFFF;   // offsets tried, from 0 up
inline constexpr char signature[] = "RSD PTR ";
inline constexpr u32 signatureLength = 8;
inline constexpr u32 rsdtAddress = 16;        // u32
inline constexpr u32 bytesRead = 20;
}  // namespace rsdp

namespace rsdt {
inline constexpr u32 length = 4;              // u32, the whole table in bytes
inline constexpr u32 entries = 36;            // u32 table addresses from here to the length
}  // namespace rsdt

namespace facp {
inline constexpr u32 dsdt = 40;               // u32
inline constexpr u32 smiCommand = 48;         // low u16 of SMI_CMD
inline constexpr u32 acpiEnable = 52;         // u8
inline constexpr u32 pm1aEventBlock = 56;     // low u16
inline constexpr u32 pm1aControlBlock = 64;   // low u16
inline constexpr u32 pm1bControlBlock = 68;   // low u16; 0 = none
inline constexpr u32 bytesRead = 70;
}  // namespace facp

// What the utility reads from the FACP.
struct FacpFields {
    u32 dsdt = 0;
    u16 smiCommandPort = 0;
    u8 acpiEnable = 0;
    u16 pm1aEventPort = 0;
    u16 pm1aControlPort = 0;
    u16 pm1bControlPort = 0;
};

// The FACP at `address`, or nothing when the address does not hold one
// whose fields are all in mapped memory.
std::optional<FacpFields> readFacp(Machine& machine, u32 address);

// Fills rsdp, rsdt, facp and pm1aEvtPort as far as it finds them. A field is
// set only when found and never cleared.
void acpiLocate(Program& program);

}  // namespace vq
