/*
 * Decides how the flash below the BIOS is handled when the image holds more than its BIOS.
 * regionPolicy sizes that part, then records the partition-table versions of the flash (its first
 * 8 KiB, read through the service) and of the image. A PMC and the policy bytes of both descriptor
 * records then adjust the two decision flags, each later step overriding the earlier ones.
 */
#include "image/region_policy.hpp"

#include <algorithm>

#include "core/bytes.hpp"
#include "core/console.hpp"
#include "core/exits.hpp"
#include "core/heap_block.hpp"
#include "image/flash_descriptor.hpp"
#include "image/run_records.hpp"
#include "platform/pmc.hpp"
#include "service/flash_requests.hpp"

namespace vq {

namespace {

constexpr std::size_t fptStep = 16;
constexpr std::size_t fptVersionOffset = 24;  // u16, from the tag
constexpr u32 fptEnd = 0xFFFFFFFF;

}  // namespace

std::optional<std::size_t> findFpt(std::span<const u8> flashStart) {
    const std::optional<u16> base = regionBase(flashStart, partitionRegionEntry);
    if (!base) return std::nullopt;
    // The first position is only tested for the tag, every later one first
    // for the end mark; a search that reaches the buffer's end finds nothing.
    for (std::size_t at = std::size_t{*base} * regionBaseUnit; fits(flashStart, at, 4); at += fptStep) {
        if (hasTag(flashStart, at, "$FPT")) return at;
        if (fits(flashStart, at + fptStep, 4) && le32(flashStart, at + fptStep) == fptEnd) return std::nullopt;
    }
    return std::nullopt;
}

std::optional<u16> fptVersion(std::span<const u8> flashStart) {
    const std::optional<std::size_t> table = findFpt(flashStart);
    if (!table || !fits(flashStart, *table + fptVersionOffset, 2)) return std::nullopt;
    return le16(flashStart, *table + fptVersionOffset);
}

void compareDescriptors(Program& program) {
    FlashState& state = program.state;
    HeapBlock buffer(program.machine, descriptorReadSize);
    if (!buffer) {
        putLine(program, "!!! Not enough memory !!!");
        finish(program, exitFailure);
    }
    // A read the service does not serve leaves 0xFF: no descriptor.
    std::fill_n(buffer.data(), descriptorReadSize, u8{0xFF});
    serviceBegin(program);
    // When the flash ends at 4 GiB, 0u - romSize is the address of its first byte, so this reads
    // the flash's first 8 KiB.
    serviceRead(program, 0u - state.romSize, buffer.data(), descriptorReadSize);
    if (const auto version = fptVersion(std::span<const u8>(buffer.data(), descriptorReadSize)))
        state.fptVersionRom = *version;
    serviceEnd(program);
    if (const auto version = fptVersion(std::span<const u8>(state.image, state.imageSize))) state.fptVersionFile = *version;
}

void applyPolicyByte(FlashState& state, u8 policy) {
    // A nibble of 0 sets the field and 1 clears it; any other value leaves it as it was. For
    // example, 0x10 sets nonBiosViaService and clears keepNonBios.
    switch (policy & 0x0F) {
        case 0: state.nonBiosViaService = 1; break;
        case 1: state.nonBiosViaService = 0; break;
        default: break;
    }
    switch (policy >> 4) {
        case 0: state.keepNonBios = 1; break;
        case 1: state.keepNonBios = 0; break;
        default: break;
    }
}

void regionPolicy(Program& program) {
    FlashState& state = program.state;
    // This must come before biosBoundary is computed below, because that value uses romSize.
    if (state.extraFlags & extraNoId) state.romSize = state.fileRomSize;
    // An image no larger than its BIOS has nothing below it, so the policy fields stay as they
    // were.
    if (state.fileRomSize <= state.fileBiosSize) return;

    state.nonBiosPresent = 1;
    state.nonBiosSize = state.fileRomSize - state.fileBiosSize;
    // With a 16 MiB flash and 4 MiB below the BIOS, this gives 0xFF000000 + 0x400000 = 0xFF400000,
    // the first BIOS byte.
    state.biosBoundary = 0u - state.romSize + state.nonBiosSize;
    compareDescriptors(program);
    if (state.fptVersionRom == serviceFptVersion || state.fptVersionFile == serviceFptVersion) {
        state.nonBiosViaService = 1;
        state.keepNonBios = 0;
    }
    if (pmcPresent(program)) {
        state.nonBiosViaService = 1;
        state.keepNonBios = 0;
    }
    // The record bytes are applied last, so they override the version and PMC rules; the image's
    // record comes after the flash's and wins where both decide.
    if (const auto rom = romRecord(program)) applyPolicyByte(state, rom->policy());
    if (const auto image = fileRecord(program)) applyPolicyByte(state, image->policy());
}

}  // namespace vq
