#include "programmer/change_map.hpp"

#include <algorithm>
#include <cstring>
#include <optional>

#include "image/bdr_record.hpp"
#include "service/flash_requests.hpp"

namespace vq {

namespace {

// The image's record, when it lies inside the ImageBuffer.
std::optional<BdrRecord> imageRecord(const FlashState& state) {
    if (state.fileBdr == nullptr || state.image == nullptr) return std::nullopt;
    if (state.fileBdr < state.image || state.fileBdr >= state.image + state.imageSize) return std::nullopt;
    const auto offset = static_cast<std::size_t>(state.fileBdr - state.image);
    return BdrRecord::at(std::span<const u8>(state.image, state.imageSize).subspan(offset));
}

}  // namespace

u32 servicedBytes(const FlashState& state) {
    if (state.nonBiosViaService != 1 || state.keepNonBios != 0) return 0;
    const u64 flashBottom = addressSpaceTop - state.romSize;
    const u64 nonBiosEnd = std::min(flashBottom + state.nonBiosSize, addressSpaceTop);
    const u64 rangeBottom = addressSpaceTop - state.programSize;
    if (nonBiosEnd <= rangeBottom) return 0;
    return static_cast<u32>(std::min<u64>(nonBiosEnd - rangeBottom, state.programSize));
}

ProgramRange programRange(const FlashState& state) {
    return {static_cast<u32>(addressSpaceTop - state.programSize), state.programSize / state.blockSize};
}

u32 blocksBelow(const FlashState& state, u64 bytes) {
    const u64 end = addressSpaceTop - state.romSize + bytes;
    const u64 rangeBottom = addressSpaceTop - state.programSize;
    if (end <= rangeBottom) return 0;
    return static_cast<u32>(std::min<u64>((end - rangeBottom) / state.blockSize, programRange(state).blocks));
}

void buildChangeMap(Program& program, std::span<const u8> window, std::span<u8> present, std::span<u8> map) {
    const FlashState& state = program.state;
    // The present contents are what the service read at the start of the
    // range and the window above it; the window's part is compared in place
    // rather than copied first, as that copy was the engine's largest cost.
    const std::size_t serviced = std::min<std::size_t>(servicedBytes(state), present.size());
    if (serviced != 0)
        serviceRead(program, static_cast<u32>(addressSpaceTop - state.programSize), present.data(),
                    static_cast<u32>(serviced));
    const u8* const source = state.image + (state.imageSize - state.programSize);
    const std::size_t block = state.blockSize;
    for (std::size_t i = 0; i < map.size(); ++i) {
        const std::size_t at = i * block;
        const std::size_t fromService = at >= serviced ? 0 : std::min(block, serviced - at);
        // No present copy exists when the window shows the whole range.
        const bool differs =
            (fromService != 0 && std::memcmp(present.data() + at, source + at, fromService) != 0) ||
            (fromService != block &&
             std::memcmp(window.data() + at + fromService, source + at + fromService, block - fromService) != 0);
        map[i] = differs ? 1 : 0;
    }

    if (state.nonBiosSize == 0) return;
    const std::optional<BdrRecord> record = imageRecord(state);
    if (!record) return;
    const u32 below = blocksBelow(state, u64{(record->romSize() - record->biosSize()) / state.blockSize} * state.blockSize);
    // Bit 1 of the record's flags clear: the part below the BIOS is rewritten
    // whether it changed or not. Keeping it wins over that.
    if ((record->recordFlags() & 0x02) == 0) std::fill_n(map.begin(), below, u8{1});
    if (state.keepNonBios == 1) std::fill_n(map.begin(), below, u8{0});
}

}  // namespace vq
