/*
 * Builds BdrRecord views of the two records that the search found. The flash's is mapped from its
 * address up to 4 GiB, and the image's is taken from its pointer to the image's end.
 */
#include "image/run_records.hpp"

#include <algorithm>

namespace vq {

std::optional<BdrRecord> romRecord(Program& program) {
    const FlashState& state = program.state;
    if (!state.romBdrFound) return std::nullopt;
    // The record and its tables reach at most up to 4 GiB.
    const u64 toTop = addressSpaceTop - state.romBdr;
    // The length is capped at 0xFFFFFFFF because the distance to the top can reach 2^32, one more
    // than a u32 holds.
    return BdrRecord::at(program.machine.map(state.romBdr, static_cast<u32>(std::min<u64>(toTop, 0xFFFFFFFF))));
}

std::optional<BdrRecord> fileRecord(const Program& program) {
    const FlashState& state = program.state;
    if (!state.fileBdrFound || state.fileBdr == nullptr) return std::nullopt;
    const std::size_t offset = static_cast<std::size_t>(state.fileBdr - state.image);
    return BdrRecord::at(std::span<const u8>(state.image, state.imageSize).subspan(offset));
}

}  // namespace vq
