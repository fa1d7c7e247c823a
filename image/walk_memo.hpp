// The file walks of one image, remembered. The image record search tries a
// candidate volume every 4 KiB until one is valid, and the candidates of a
// damaged or crafted image overlap: each walk may cover the rest of the
// image, and walking each anew costs time quadratic in its size. Walks that
// meet follow the same files from there on (a walk's course depends on the
// positions it reaches, not on where it began), so each position needs to be
// examined once: the memo keeps, for every position a walk has passed, where
// that walk stopped. Data checksums are summed directly the first time their
// bytes are met and from running sums of the image when ranges overlap.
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
    // is 0 while unknown. Zeroed memory from the C library, which a hosted
    // system hands out untouched until a walk goes there.
    struct Release {
        void operator()(u32* table) const;
    };
    std::array<std::unique_ptr<u32[], Release>, 8> tables{};
    // The bytes below this offset may have been summed already.
    std::size_t summedTo = 0;
    // The 8-bit sum of image[0, 8k) for each k, built when ranges overlap.
    std::unique_ptr<u8[]> blockSums{};
};

// volumeFilesValid for the volume at `volume` (an offset in the image),
// answered from the memo and added to it. Where memory for the memo is
// refused, the files are walked plainly.
bool rememberedFilesValid(WalkMemo& memo, std::size_t volume);

}  // namespace vq
