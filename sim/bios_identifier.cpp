#include "sim/bios_identifier.hpp"

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

namespace vsim {

namespace {

constexpr u32 identifierAddress = 0xFF500;
constexpr std::size_t identifierBytes = 8;
// The descriptor record as the firmware builds it: "$BDR", the marker
// 0x5AA5 eight bytes on, the identifier 32 bytes on.
constexpr std::size_t markerAt = 8;
constexpr std::size_t identifierAt = 32;

// The identifier of the record nearest to the top of the flash, as the
// firmware that booted from it would keep it.
std::optional<std::string> recordIdentifier(const std::vector<u8>& flash) {
    if (flash.size() < identifierAt + identifierBytes) return std::nullopt;
    for (std::size_t at = flash.size() - identifierAt - identifierBytes + 1; at-- > 0;) {
        if (flash[at] == '$' && flash[at + 1] == 'B' && flash[at + 2] == 'D' && flash[at + 3] == 'R' &&
            flash[at + markerAt] == 0xA5 && flash[at + markerAt + 1] == 0x5A)
            return std::string(flash.begin() + static_cast<std::ptrdiff_t>(at + identifierAt),
                               flash.begin() + static_cast<std::ptrdiff_t>(at + identifierAt + identifierBytes));
    }
    return std::nullopt;
}

}  // namespace

void installBiosIdentifier(VirtualBoard& board) {
    const Section top = board.config().top();
    std::optional<std::string> id;
    if (top.has("biosId")) {
        id = top.text("biosId");
        if (id->size() != identifierBytes) top.fail("biosId", "expected exactly eight characters");
    } else {
        id = recordIdentifier(board.chips()[board.selectedChip()].bytes);
    }
    // Without either the F-segment keeps its erased bytes there.
    if (!id) return;
    const std::vector<u8> bytes(id->begin(), id->end());
    board.placeInBiosSegment(identifierAddress, bytes, "the BIOS identifier");
}

}  // namespace vsim
