/*
 * Builds the two BoardIdentity values: the default board's own text, key, OEM data and MAC, and a
 * release's placeholders. Each area is padded with zeros to the same fixed size in both, so
 * swapping one for the other keeps the flash layout.
 */
#include "kit/board_identity.hpp"

#include <algorithm>
#include <string_view>

namespace vkit {

namespace {

constexpr std::size_t dmiSize = 0x100;
constexpr std::size_t oa3Size = 0x40;
constexpr std::size_t oemDataSize = 16;

// Text (with its embedded zero bytes) at the start of `size` zero bytes.
Bytes textArea(std::string_view text, std::size_t size) {
    Bytes area(size, 0);
    std::copy(text.begin(), text.end(), area.begin());
    return area;
}

template <std::size_t N>
std::array<u8, N> textArray(std::string_view text) {
    std::array<u8, N> bytes{};
    std::copy(text.begin(), text.end(), bytes.begin());
    return bytes;
}

}  // namespace

BoardIdentity defaultBoardIdentity() {
    using namespace std::string_view_literals;
    // The sv literals keep the embedded zero bytes that separate the DMI strings; a plain
    // character pointer would end at the first one.
    return {
        .boardData = textArray<32>("VQBD SN 0000000001 LINE 4 REV A1"sv),
        .dmi = textArea("Velquard Virtual Board\0VQ-DEFAULT\0VQ00000001\0"sv, dmiSize),
        .oa3 = textArea("MSDM\0VQ-OA3-KEY-00000-00000-00000-00000"sv, oa3Size),
        .oemData = textArea("VQ-OEM-DATA-0001"sv, oemDataSize),
        .mac = {0x02, 0x56, 0x51, 0x00, 0x00, 0x01},
    };
}

BoardIdentity releaseIdentity() {
    using namespace std::string_view_literals;
    BoardIdentity identity{
        .dmi = textArea("To Be Filled By O.E.M.\0To Be Filled By O.E.M.\0To Be Filled By O.E.M.\0"sv, dmiSize),
        .oa3 = Bytes(oa3Size, 0),
        .oemData = Bytes(oemDataSize, 0),
        .mac = {0x88, 0x88, 0x88, 0x88, 0x87, 0x88},
    };
    // The release's board data is erased flash, all 0xFF, while its areas stay zero.
    identity.boardData.fill(0xFF);
    return identity;
}

}  // namespace vkit
