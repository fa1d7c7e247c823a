#include "image/effective_size.hpp"

#include <algorithm>

#include "core/console.hpp"
#include "core/exits.hpp"
#include "image/flash_descriptor.hpp"
#include "service/flash_requests.hpp"

namespace vq {

FlashLayout flashLayout(std::span<const u8> firstBlock) {
    // A region section past the block counts as no descriptor: nothing
    // trustworthy says where the BIOS region begins.
    const std::optional<u16> base = regionBase(firstBlock, biosRegionEntry);
    if (!base) return FlashLayout::noDescriptor;
    return *base == 0 ? FlashLayout::biosRegionAtZero : FlashLayout::biosRegionAbove;
}

u32 effectiveSize(Program& program) {
    FlashState& state = program.state;
    if (state.romSize == state.romBiosSize) return state.romSize;

    // A block size of 0 reads nothing: the flash counts as one without a descriptor.
    u8* const block = state.blockSize == 0 ? nullptr : program.machine.allocate(state.blockSize);
    if (state.blockSize != 0 && block == nullptr) {
        putLine(program, "!!! Not enough memory !!!");
        finish(program, exitFailure);
    }
    // A read the service does not serve leaves 0xFF: no descriptor.
    std::fill_n(block, state.blockSize, u8{0xFF});
    state.keepNonBios = 0;

    serviceBegin(program);
    if (block != nullptr) serviceRead(program, 0u - state.romSize, block, state.blockSize);
    u32 answer = state.romSize;
    switch (flashLayout(std::span<const u8>(block, state.blockSize))) {
        case FlashLayout::noDescriptor:
            break;
        case FlashLayout::biosRegionAtZero:
            state.needPowerCycle = 1;
            break;
        case FlashLayout::biosRegionAbove:
            answer = state.romBiosSize;
            state.keepNonBios = 1;
            break;
    }
    if (state.imageSize == state.romSize) answer = state.romSize;
    serviceEnd(program);
    if (block != nullptr) program.machine.deallocate(block);
    return answer;
}

}  // namespace vq
