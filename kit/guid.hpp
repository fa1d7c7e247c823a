// EFI GUIDs as kit writes them: the 16 bytes of the standard memory layout
// (first three fields little-endian), made from and shown as registry text.
#pragma once

#include <array>
#include <stdexcept>
#include <string>
#include <string_view>

#include "core/machine.hpp"

namespace vkit {

using vq::u16;
using vq::u32;
using vq::u64;
using vq::u8;

struct Guid {
    std::array<u8, 16> bytes{};

    // "56E14F88-234B-4C34-B204-299670447247"; throws std::invalid_argument on anything else.
    static constexpr Guid parse(std::string_view text);
    std::string text() const;
    bool operator==(const Guid&) const = default;

    // Text positions of the 16 bytes in memory order: the first three
    // fields are stored low byte first, the last two as written.
    static constexpr std::array<std::size_t, 16> textPosition{6, 4, 2, 0, 11, 9, 16, 14,
                                                              19, 21, 24, 26, 28, 30, 32, 34};
};

constexpr Guid Guid::parse(std::string_view text) {
    auto hexValue = [](char c) {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    const bool shaped = text.size() == 36 && text[8] == '-' && text[13] == '-' && text[18] == '-' && text[23] == '-';
    if (!shaped) throw std::invalid_argument("not a GUID: " + std::string(text));
    Guid guid;
    for (std::size_t i = 0; i < 16; ++i) {
        const int high = hexValue(text[textPosition[i]]);
        const int low = hexValue(text[textPosition[i] + 1]);
        if (high < 0 || low < 0) throw std::invalid_argument("not a GUID: " + std::string(text));
        guid.bytes[i] = static_cast<u8>(high << 4 | low);
    }
    return guid;
}

// File systems of firmware volumes.
inline constexpr Guid ffs2FileSystem = Guid::parse("8C8CE578-8A3D-4F1C-9935-896185C32DD3");
inline constexpr Guid ffs3FileSystem = Guid::parse("5473C07A-3DCB-4DCA-BD6F-1E9689E7349A");

// The file whose end is the volume's end, where the reset vector lies.
inline constexpr Guid volumeTopFileName = Guid::parse("1BA0062E-C779-4582-8566-336AE8F78F09");

// The file the utility takes the descriptor record from.
inline constexpr Guid bdrFileName = Guid::parse("56E14F88-234B-4C34-B204-299670447247");
// The kit's own files of the default board.
inline constexpr Guid fidFileName = Guid::parse("AC709406-738A-4C5D-B51B-4C290F5AD70E");   // identity record
inline constexpr Guid dmiFileName = Guid::parse("2783C0B7-3091-424C-8424-6DD3E1222454");   // DMI area, "imd$"
inline constexpr Guid oa3FileName = Guid::parse("946DBEAF-9D97-4C9A-BECC-EB60D030147D");   // OEM key area, "oa3$"
inline constexpr Guid setupFileName = Guid::parse("5555E6C6-CD85-4015-8986-CC17D37F7EAB");
inline constexpr Guid mainCodeFileName = Guid::parse("83C3CF87-3EDA-477F-84FE-7A7E15994B6B");
inline constexpr Guid bootCodeFileName = Guid::parse("95A05F05-58E3-42A4-8C2F-26E451DA0F2A");
inline constexpr Guid microcodeFileName = Guid::parse("9C6C08FA-217D-490E-9D52-ED6EE90AF013");

}  // namespace vkit
