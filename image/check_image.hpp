// Whether an image may be programmed into this board at all: it must carry a
// descriptor record, belong to the board, not be older than the dates some
// boards demand, use record formats this utility reads, not lower the BIOS
// revision, and fit the flash.
#pragma once

#include <optional>
#include <span>

#include "core/flash_state.hpp"
#include "image/bdr_record.hpp"

namespace vq {

// Where the F-segment keeps the board's BIOS identifier, for a flash without a record.
inline constexpr u32 fixedBiosIdAddress = 0xFF500;

enum class ImageVerdict {
    accepted,
    noRecord,         // "!!! Unable to Proceed BIOS Programming !!!"
    biosIdMismatch,   // "!!! BIOS ID Mismatch !!!"
    imageOutdated,    // a board's oldest date, or a lower revision
    utilityOutdated,  // a record format newer than this utility
    sizeMismatch,     // "!!! BIOS Size Mismatch !!!"
};

struct ImageFacts {
    std::optional<BdrRecord> image;  // the image's record
    std::optional<BdrRecord> rom;    // the flash's record
    std::span<const u8> fixedId;     // the 8 bytes at fixedBiosIdAddress; empty when not mapped
    u32 imageSize = 0;
    bool noId = false;               // \NoId
};

// The rules in their order; the first that fails decides.
ImageVerdict judgeImage(const ImageFacts& facts);

// Finds the image's record, then applies the rules; comes back only when
// the image is accepted, otherwise ends the run with the rule's message.
void checkImage(Program& program);

}  // namespace vq
