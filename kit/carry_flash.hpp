// A small flash that holds every item the utility carries from a board's
// flash into a new image: 24 KiB with a descriptor, its GbE region
// (0x1000-0x1FFF) with a MAC address, an ME region (0x2000-0x3FFF) and an
// 8 KiB BIOS part of one volume with the descriptor record (board data and
// a carry-over table of three areas), the areas' files (one with the
// checksum attribute, two without) and the identity record. The flash's
// parts hold a board's own values, the image's parts a release's; tests and
// fuzz seeds bend them.
#pragma once

#include <optional>
#include <vector>

#include "kit/bdr_writer.hpp"
#include "kit/fid_writer.hpp"
#include "kit/flash_descriptor_writer.hpp"

namespace vkit {

// Small enough that a flash and an image fit in one fuzz input.
inline constexpr u32 carryFlashSize = 0x6000;
inline constexpr u32 carryBiosSize = 0x2000;
inline constexpr u32 carryGbeBase = 0x1000;
inline constexpr u32 carryGbeSize = 0x1000;

// A third area's file, beside the DMI ("imd$") and OEM key ("oa3$") files.
inline constexpr Guid assetTagFileName = Guid::parse("7E3A9C11-52D4-4F0B-9A61-0C3B5D2E8F44");

struct CarryParts {
    Bdr bdr;
    std::vector<File> files;  // the areas' files
    std::optional<Fid> fid = Fid{};
    bool fidChecksummed = false;  // the identity record's file carries the checksum attribute
    std::optional<Descriptor> descriptor;
};

// The flash's parts: a board's own serial numbers, key, OEM data, board
// data and MAC 02:56:51:00:00:2A.
CarryParts carryFlashParts();
// An image's parts for the same board: the same layout with a release's
// placeholders.
CarryParts carryImageParts();

// The area data the two kinds of parts put into each area's file, 28 bytes in:
// "imd$" 0x40 bytes, "oa3$" 0x20 bytes (checksum attribute), "tag$" 0x10 bytes.
Bytes carryFlashArea(const Guid& file);
Bytes carryImageArea(const Guid& file);

// The 64 KiB flash, or only its BIOS part.
Bytes buildCarryFlash(const CarryParts& parts);
Bytes buildCarryBios(const CarryParts& parts);

}  // namespace vkit
