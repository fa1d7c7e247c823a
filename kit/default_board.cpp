/*
 * Assembles the default board's flash from BoardParts: defaultBoardParts copies a BoardIdentity
 * into the parts and sets the two carry entries with the areas' actual lengths, and defaultBoard
 * places four volumes in the BIOS and completes the descriptor record on a copy. The record's ROM
 * and BIOS sizes and its region table come from the Flash being built, so changing Flash's
 * defaults or the volume constants below flows into the record.
 */
#include "kit/default_board.hpp"

namespace vkit {

namespace {

constexpr u32 setupVolumeAt = 0x000000;
constexpr u32 setupVolumeLength = 0x070000;
constexpr u32 variableVolumeAt = 0x070000;
constexpr u32 mainVolumeAt = 0x080000;
constexpr u32 mainVolumeLength = 0x680000;
constexpr u32 bootVolumeAt = 0x700000;
constexpr u32 bootVolumeLength = 0x100000;
// With 64 KiB units the main volume is 0x680000 / 0x10000 = 104 units and the boot volume 0x100000
// / 0x10000 = 16.
constexpr u32 regionUnit = 0x10000;

}  // namespace

BoardParts defaultBoardParts(const BoardIdentity& identity) {
    BoardParts parts;
    parts.dmi = identity.dmi;
    parts.oa3 = identity.oa3;
    parts.fid.oemData = identity.oemData;
    parts.mac = identity.mac;
    parts.variables = boardVariables();
    Bdr& bdr = parts.bdr;
    bdr.boardData = identity.boardData;
    bdr.carries = {
        {.tag = "imd$", .length = static_cast<u32>(parts.dmi.size()), .file = dmiFileName, .format = {0x01, 0x00}},
        {.tag = "oa3$", .length = static_cast<u32>(parts.oa3.size()), .file = oa3FileName, .format = {0x01, 0x00}},
    };
    return parts;
}

Flash defaultBoard(const BoardParts& parts) {
    Flash flash;
    flash.descriptor->mac = parts.mac;
    // A copy, so the parts keep their record unchanged and can build further flashes.
    Bdr bdr = parts.bdr;
    bdr.romSize = flash.size;
    bdr.biosSize = flash.biosSize;
    // Each region address is the volume's place in the 4 GiB map, as biosAddress gives it for this
    // flash.
    bdr.regions = {
        {.address = biosAddress(flash, mainVolumeAt), .unitSize = regionUnit, .unitCount = mainVolumeLength / regionUnit},
        {.address = biosAddress(flash, bootVolumeAt), .unitSize = regionUnit, .unitCount = bootVolumeLength / regionUnit},
    };
    // The record file can be built before the layout is placed, because its bytes depend only on
    // its fields and tables, not on where the file lands.
    flash.volumes = {
        {setupVolumeAt,
         {.length = setupVolumeLength, .files = {rawFile(setupFileName, filler(0x8000, 1))}}},
        {mainVolumeAt,
         {.length = mainVolumeLength,
          .files = {{.name = mainCodeFileName, .type = fileTypeRaw, .checksummed = true, .body = filler(0x200000, 2)},
                    rawFile(microcodeFileName, filler(0x30000, 3))}}},
        {bootVolumeAt,
         {.length = bootVolumeLength,
          .files = {sectionFile(dmiFileName, parts.dmi),
                    {.name = oa3FileName, .type = fileTypeFreeform, .checksummed = true, .body = rawSection(parts.oa3)},
                    fidFile(parts.fid),
                    bdrFile(bdr),
                    {.name = bootCodeFileName, .type = fileTypeRaw, .checksummed = true, .body = filler(0x20000, 4)}},
          .topFile = rawFile(volumeTopFileName, filler(0x28, 5))}},
        {variableVolumeAt, variableVolume(parts.variables)},
    };
    return flash;
}

// Uses the default parts, and through them the default identity.
Bytes defaultBoardFlash() { return buildFlash(defaultBoard()); }

}  // namespace vkit
