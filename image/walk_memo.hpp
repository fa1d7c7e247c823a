// The volume checks of one image scan, remembered. The image record search
// tries a candidate volume every 4 KiB until one is valid, and the candidates
// of a damaged or crafted image overlap: each file walk may cover the rest of
// the image, and walking each anew costs time quadratic in its size. Walks
// that meet follow the same files from there on (a walk's course depends on
// the positions it reaches, not on where it began), so each position needs to
// be examined once: the memo keeps, for every position a walk has passed,
// where that walk stopped. Sums over bytes that an earlier check summed
// already (data checksums of overlapping files, headers of volumes packed
// inside each other's headers) are taken from running sums of the image.
#pragma once

#include <array>
#include <memory>
#include <span>

#include "core/machine.hpp"

namespace vq {

struct WalkMemo {
    explicit WalkMemo(std::span<const u8> image) : image(image) {}

    std::span<const u8> image;
    // Per residue of the position modulo 8 (a walk keeps its residue: files
    // step by multiples of 8), one entry per 8 bytes of the image; an entry
    // is 0 while unknown. The entries are set in chunks, each owned by the
    // first walk that goes there: it sets them as it goes, those it passes
    // over to 0, and finds no other walk's entries there, so it need not look;
    // the next walk to come zeroes the rest. So a scan of an ordinary image (a
    // few large files) does not pay for clearing a table half the image's
    // size, and a walk through many small files does not clear before it
    // writes.
    struct Chunk {
        u32 walk = 0;  // the owner's number, 0 before any walk came
        u32 set = 0;   // the entries from the chunk's first that are set
    };
    struct Table {
        std::unique_ptr<u32[]> entries;
        std::unique_ptr<Chunk[]> chunks;
    };
    std::array<Table, 8> tables{};
    u32 walks = 0;  // the walks begun, which numbers them
    // The bytes below these offsets may have been summed already, as file
    // data and as header words.
    std::size_t summedTo = 0;
    std::size_t headerSummedTo = 0;
    // The 8-bit sum of image[0, 8k) for each k, built when data ranges overlap.
    std::unique_ptr<u8[]> blockSums{};
    // Per parity p, the 16-bit sum of the words at p, p + 2, ... below
    // 8k + p for each k, built when header ranges overlap.
    std::array<std::unique_ptr<u16[]>, 2> wordSums{};
};

// imageVolumeValid for the volume at `volume` (an offset inside the image),
// answered from the memo and added to it. The scans ask in the order of
// their offsets, which bounds the sums taken twice; any order answers
// right. Where memory for the memo is refused, the volume is checked
// plainly.
bool rememberedVolumeValid(WalkMemo& memo, std::size_t volume);

}  // namespace vq
