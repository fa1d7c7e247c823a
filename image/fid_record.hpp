// The firmware identity record ("$FID"): the board's OEM identity and the
// OEM data that travel with the board from one BIOS to the next.
//
// A view is made only when the record's fixed part lies inside its FFS file
// and the file inside the buffer, so every accessor reads inside the span.
#pragma once

#include <optional>
#include <span>

#include "core/bytes.hpp"
#include "core/machine.hpp"

namespace vq {

struct FidRecord {
    static constexpr std::size_t offsetInFile = 44;       // behind the file header and a subtype-GUID section header
    static constexpr std::size_t versionOffset = 4;       // u8; an image's record must be 4 or newer
    static constexpr std::size_t oemIdOffset = 53;        // 6 characters
    static constexpr std::size_t oemIdSize = 6;
    static constexpr std::size_t oemTableIdOffset = 59;   // 8 characters
    static constexpr std::size_t oemTableIdSize = 8;
    static constexpr std::size_t oemDataLengthOffset = 67;// u32
    static constexpr std::size_t oemDataOffset = 71;      // oemDataLength bytes
    static constexpr std::size_t size = 71;               // the fixed part
    static constexpr u8 oldestImageVersion = 4;

    std::span<const u8> bytes;  // from the tag to the end of its file

    // The record whose tag lies at `tag` in `volume`, bounded by its file.
    static std::optional<FidRecord> at(std::span<const u8> volume, std::size_t tag);

    u8 version() const { return bytes[versionOffset]; }
    std::span<const u8> oemId() const { return bytes.subspan(oemIdOffset, oemIdSize); }
    std::span<const u8> oemTableId() const { return bytes.subspan(oemTableIdOffset, oemTableIdSize); }
    u32 oemDataLength() const { return le32(bytes, oemDataLengthOffset); }
    // The OEM data, when all oemDataLength bytes lie inside the file.
    std::optional<std::span<const u8>> oemData() const;
};

// Offset from the volume start of the first "$FID" within the volume's
// stated length whose file header, 44 bytes before it, is valid; a tag
// without such a header is passed over. None when the search ends.
std::optional<std::size_t> findFid(std::span<const u8> volume);

}  // namespace vq
