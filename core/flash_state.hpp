// Program-wide state: one record, created fresh for every run.
//
// Addresses of things the firmware or the chipset placed (the anchor, the
// ROM's descriptor record, the ACPI tables) are kept as physical addresses
// and mapped again on each use, because what the flash window shows changes
// when the other BIOS chip is selected. Heap blocks the program allocated
// itself are kept as host pointers.
#pragma once

#include <array>

#include "core/machine.hpp"
#include "edition/edition.hpp"

namespace vq {

// Bits of optionFlags.
inline constexpr u8 optionNoReboot = 0x02;      // /NR
inline constexpr u8 optionClearDmi = 0x08;      // /C
inline constexpr u8 optionSave = 0x10;          // /S, \Sphy
inline constexpr u8 optionSkipVolumes = 0x20;   // /X
// Bits of extraFlags.
inline constexpr u8 extraReset = 0x01;          // /R
inline constexpr u8 extraNoId = 0x02;           // \NoId
inline constexpr u8 extraNoOemId = 0x08;        // \NoOemId

inline constexpr int variableBufferCount = 6;

struct FlashState {
    u8 row = 1;
    u8 optionFlags = 0;
    u8 extraFlags = 0;
    u16 savedCursor = 0;

    // Firmware flash service.
    u32 anchor = 0;
    u16 smiPort = 0;
    u8 smiCommand = 0;
    std::array<u8, 4> serviceTag{};
    u8* request = nullptr;
    u32 romSize = 0;
    u32 romBiosSize = 0;
    u32 blockSize = 0;
#if VELQUARD_EDITION != 62
    // What edition 0.65 learnt about the dual-BIOS hardware; edition 0.62
    // remembers nothing and asks the Super I/O every time.
    u8 dualBiosAnswered = 0xFF;
    u8 dualBiosStatus = 0xFF;
    u8 dualBiosMethod = 0xFF;
    u16 ecBase = 0xFFFF;

    // Block-table interface (edition 0.65 only).
    u8* layoutTable = nullptr;
    u32 layoutTotal = 0;
    u8 useLayout = 0;
#endif

    // Descriptor records: the ROM's in the flash window, the image's in the ImageBuffer.
    u8 romBdrFound = 0;
    u32 romBdr = 0;
    u32 romCarryTable = 0;
    u32 romBdrVolume = 0;
    u8 fileBdrFound = 0;
    u8* fileBdr = nullptr;
    u8* fileCarryTable = nullptr;
    u8* fileBdrVolume = nullptr;
    u32 fileRomSize = 0;
    u32 fileBiosSize = 0;

    // The ImageBuffer.
    u8* image = nullptr;
    u32 imageSize = 0;
    u32 programSize = 0;
    u8 needPowerCycle = 0;

    // Region policy.
    u8 nonBiosPresent = 0;
    u8 nonBiosViaService = 0;
    u8 keepNonBios = 0;
    u32 nonBiosSize = 0;
    u32 biosBoundary = 0;
    u16 fptVersionRom = 0;
    u16 fptVersionFile = 0;

    // ACPI.
    u16 pm1aEvtPort = 0;
    u32 rsdp = 0;
    u32 rsdt = 0;
    u32 facp = 0;

    // Variable service working storage.
    u8 variableSaved = 0;
    std::array<u8*, variableBufferCount> variableAllocation{};
    std::array<u8*, variableBufferCount> variableBuffer{};  // 16-byte aligned inside the allocation
    std::array<u32, variableBufferCount> variableSize{48, 32, 24, 80, 80, 8192};
    std::array<const char*, 1> keptVariables{"AMITSESetup"};
};

// What every operation works on: the machine, the state and the command line.
struct Program {
    Machine& machine;
    FlashState state{};
    int argumentCount = 0;            // arguments after the program name
    const char* const* arguments = nullptr;  // arguments[0] is the first after the program name
};

}  // namespace vq
