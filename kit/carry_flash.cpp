/*
 * Builds two matching sets of parts for a small flash, one with a board's own values and one with
 * a release's, and turns either into flash bytes or only the BIOS part. partsWith shares the
 * layout: the record's carry table lists the three area kinds from the areas table, each area file
 * gets filler whose seed differs between flash and image, and the identity record and descriptor
 * differ in OEM data and MAC. flashOf puts the area files, then the identity file if present, then
 * the record file into one volume at BIOS offset 0.
 */
#include "kit/carry_flash.hpp"

#include <stdexcept>
#include <string>

#include "kit/image_builder.hpp"

namespace vkit {

namespace {

struct AreaKind {
    Guid file;
    const char* tag;
    u32 size;
    bool checksummed;
    u32 seed;
};

const AreaKind areas[] = {
    {dmiFileName, "imd$", 0x40, false, 10},
    {oa3FileName, "oa3$", 0x20, true, 20},
    {assetTagFileName, "tag$", 0x10, false, 30},
};

// An unknown file name throws instead of falling back to some kind.
const AreaKind& kindOf(const Guid& file) {
    for (const AreaKind& kind : areas)
        if (kind.file == file) return kind;
    throw std::invalid_argument("not an area of the carry flash: " + file.text());
}

CarryParts partsWith(bool flash) {
    CarryParts parts;
    Bdr& bdr = parts.bdr;
    bdr.romSize = carryFlashSize;
    bdr.biosSize = carryBiosSize;
    // 4 KiB blocks instead of the default 64 KiB, which would be larger than the whole 8 KiB BIOS.
    bdr.blockSize = 0x1000;
    bdr.biosId = "VQCARRY1";
    if (flash) {
        const std::string text = "FLASH BOARD DATA SN 00000000042";
        std::copy(text.begin(), text.end(), bdr.boardData.begin());
    } else {
        bdr.boardData.fill(0xFF);
    }
    for (const AreaKind& kind : areas) {
        const Bytes data = flash ? carryFlashArea(kind.file) : carryImageArea(kind.file);
        // The carry length is the kind's size, which is also the size of the area data given to
        // the file.
        bdr.carries.push_back({.tag = kind.tag, .length = kind.size, .file = kind.file});
        parts.files.push_back({.name = kind.file, .type = fileTypeFreeform, .checksummed = kind.checksummed,
                               .body = rawSection(data)});
    }
    const std::string oemData = "FLASH-OEM-DATA-1";
    // The image keeps the same 16-byte length filled with zeros, so both identity records have the
    // same size.
    parts.fid = Fid{.oemData = flash ? Bytes(oemData.begin(), oemData.end()) : Bytes(oemData.size(), 0)};
    // The BIOS takes the flash's top 8 KiB: 0x6000 - 0x2000 = 0x4000 up to 0x5FFF.
    parts.descriptor = Descriptor{.bios = {carryFlashSize - carryBiosSize, carryFlashSize - 1},
                                  .me = {0x2000, 0x3FFF},
                                  .gbe = {carryGbeBase, carryGbeBase + carryGbeSize - 1},
                                  .mac = flash ? std::array<u8, 6>{0x02, 0x56, 0x51, 0x00, 0x00, 0x2A}
                                               : std::array<u8, 6>{0x88, 0x88, 0x88, 0x88, 0x87, 0x88}};
    return parts;
}

Flash flashOf(const CarryParts& parts) {
    Volume volume{.length = carryBiosSize, .files = parts.files};
    if (parts.fid) {
        volume.files.push_back(fidFile(*parts.fid));
        // Set after fidFile, which always builds the file without the checksum attribute.
        volume.files.back().checksummed = parts.fidChecksummed;
    }
    volume.files.push_back(bdrFile(parts.bdr));
    return {.size = carryFlashSize, .biosSize = carryBiosSize, .descriptor = parts.descriptor, .volumes = {{0, volume}}};
}

}  // namespace

CarryParts carryFlashParts() { return partsWith(true); }
CarryParts carryImageParts() { return partsWith(false); }

// The image's area uses the next seed, so flash and image areas come from different filler
// sequences of the same size.
Bytes carryFlashArea(const Guid& file) { return filler(kindOf(file).size, kindOf(file).seed); }
Bytes carryImageArea(const Guid& file) { return filler(kindOf(file).size, kindOf(file).seed + 1); }

Bytes buildCarryFlash(const CarryParts& parts) { return buildFlash(flashOf(parts)); }
Bytes buildCarryBios(const CarryParts& parts) { return buildBios(flashOf(parts)); }

}  // namespace vkit
