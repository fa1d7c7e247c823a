// Where the descriptor record lies: in one volume, in the flash seen through
// the window below 4 GiB, and in an image held in memory. These answer
// places and never print; findRomBdr and findFileBdr act on the answers.
#pragma once

#include <span>

#include "core/machine.hpp"

namespace vq {

enum class BdrFound {
    none,         // no "$BDR" with the marker
    inBdrFile,    // the first one sits in the file named bdrFileGuid
    inOtherFile,  // the first one sits in some other file: the search ends there
};

struct BdrInVolume {
    BdrFound found = BdrFound::none;
    std::size_t offset = 0;  // of the tag, from the volume start
};

// Searches the first `length` bytes of `volume` (the volume's bytes to the end
// of its buffer). A "$BDR" counts only with the marker, with its name's
// 28 bytes before it inside the volume and its fixed part inside the buffer;
// any other is passed over and the search goes on one byte further.
BdrInVolume findVolumeBdr(std::span<const u8> volume, u32 length);

// In the flash: volumes at the 4 KiB boundaries from 2^32 - 4 KiB down to
// 2^32 - romSize, top first, each searched no further than 2^32.
struct RomBdrPlace {
    BdrFound found = BdrFound::none;
    u32 volume = 0;  // physical addresses
    u32 record = 0;
    std::span<const u8> bytes;  // from the record's tag up to 2^32
};
RomBdrPlace locateRomBdr(Machine& machine, u32 romSize);

// In an image: volumes at 4 KiB steps from the start until a valid volume,
// then at the end of each valid volume (4 KiB on after one of length 0).
struct FileBdrPlace {
    BdrFound found = BdrFound::none;
    std::size_t volume = 0;  // offsets in the image
    std::size_t record = 0;
};
FileBdrPlace locateFileBdr(std::span<const u8> image);

}  // namespace vq
