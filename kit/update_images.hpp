// A newer BIOS for a board, made from the board's present flash as a vendor
// would ship the next release: the same layout and identity, the record's
// revision and date moved on, a few blocks of code changed, and the
// release's placeholders where the board keeps its own data (serial
// numbers, OEM key and data, MAC address; kit/release_placeholders.hpp). Each field of
// UpdateChanges changes one more thing, so that every rule the utility
// applies to an image can be met; what is not set keeps the flash's value.
#pragma once

#include <optional>
#include <span>
#include <string>

#include "kit/ffs_writer.hpp"

namespace vkit {

struct Date {
    u16 year = 0;
    u8 month = 0;
    u8 day = 0;
};

struct UpdateChanges {
    // The descriptor record.
    std::optional<std::string> biosId{};     // eight characters
    std::optional<u16> biosRevision{};       // default: the flash's revision + 1
    std::optional<Date> date{};              // default: the day after the flash's date
    std::optional<u16> recordVersion{};
    std::optional<u16> utilityVersion{};
    std::optional<u32> statedRomSize{};      // the flash size the record states
    std::optional<u32> statedBiosSize{};
    std::optional<u8> policy{};
    // The code: this many blocks of blockSize bytes get new contents, spread
    // over the largest file of the BIOS part.
    unsigned changedBlocks = 3;
    u32 blockSize = 0x10000;
    // The variable store: a new BIOS ships its own defaults (the setup
    // variable among them) in place of what the board's user set.
    bool newVariables = true;
    // The Intel flash descriptor below the BIOS part.
    bool withoutDescriptor = false;        // its signature erased
    std::optional<u16> biosRegionBase{};     // region entry 1's base, in 4 KiB units
    std::optional<u16> fptVersion{};         // the partition table's first version word
    // The file: only the BIOS part, and/or cut or padded (with 0xFF in front)
    // to this many bytes, so that the BIOS part stays at its end.
    bool biosOnly = false;
    std::optional<u32> fileSize{};
};

// Throws std::invalid_argument when the flash holds no descriptor record
// in its record file, or a change cannot be made on this flash.
Bytes updateImage(std::span<const u8> flash, const UpdateChanges& changes);

// Where the flash's descriptor record lies: the offset of its "$BDR" tag.
std::optional<std::size_t> findRecord(std::span<const u8> flash);

}  // namespace vkit
