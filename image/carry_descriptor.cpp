#include <algorithm>
#include <cstring>
#include <optional>

#include "core/bytes.hpp"
#include "core/console.hpp"
#include "core/exits.hpp"
#include "core/heap_block.hpp"
#include "image/carry_over.hpp"
#include "image/carry_sources.hpp"
#include "image/run_records.hpp"
#include "image/gbe_region.hpp"
#include "service/flash_requests.hpp"

namespace vq {

namespace {

// Images of this board never take the flash's region 3.
constexpr char ownGbeBoard[] = "3K58TW2R";

// One release of this board shipped a region 3 that must not meet the flash's.
bool isWithdrawnRelease(const BdrRecord& record) {
    return std::memcmp(record.biosId().data(), "3K57TW2Q", BdrRecord::biosIdSize) == 0 &&
           std::memcmp(record.versionTag().data(), "R07k", BdrRecord::versionTagSize) == 0 && record.year() == 2013 &&
           record.month() == 10 && record.day() == 1;
}

bool readsThroughService(const FlashState& state) { return state.nonBiosPresent == 1 && state.nonBiosViaService == 1; }

// The bytes of the flash's bottom that are read.
u32 bottomBytes(const FlashState& state) { return std::min(state.nonBiosSize, state.romSize); }

// Reads the bottom of the flash into `buffer` and answers the bytes read:
// through the flash service from the flash's first byte when the region
// policy says so, otherwise from the window at the start of the programmed
// part. The window is read only where it lies below 4 GiB.
//
// What the service reads goes into the image and is programmed as it is, and
// the verify then compares the flash with that image: a read the flash
// answered wrongly once would put a wrong MAC address on the board for good
// and still pass for a verified update. So the service is read until two
// reads in a row agree (into `buffer` and `again`, which holds as many
// bytes, three reads at most); none when they never do. The two buffers
// start out different in every byte, so that reads the service left
// unanswered never agree.
std::optional<std::span<const u8>> readFlashBottom(Program& program, std::span<u8> buffer, std::span<u8> again) {
    const FlashState& state = program.state;
    const u32 wanted = bottomBytes(state);
    if (readsThroughService(state)) {
        const std::span<u8> first = buffer.first(wanted);
        const std::span<u8> second = again.first(wanted);
        std::ranges::fill(first, 0x00);
        std::ranges::fill(second, 0xFF);
        serviceBegin(program);
        serviceRead(program, 0 - state.romSize, first.data(), wanted);
        serviceRead(program, 0 - state.romSize, second.data(), wanted);
        bool agreed = std::ranges::equal(first, second);
        if (!agreed) {
            std::ranges::fill(first, 0x00);
            serviceRead(program, 0 - state.romSize, first.data(), wanted);
            agreed = std::ranges::equal(first, second);
        }
        serviceEnd(program);
        if (!agreed) return std::nullopt;
        return first;
    }
    const u32 length = std::min(wanted, state.programSize);
    if (length == 0) return std::span<const u8>{};
    const std::span<const u8> window = program.machine.map(0 - state.programSize, length);
    if (window.empty()) return std::span<const u8>{};
    std::ranges::copy(window, buffer.begin());
    return buffer.first(length);
}

// The part of the image that will be programmed: its last programSize bytes.
std::span<u8> programmedPart(const FlashState& state) {
    if (state.image == nullptr || state.programSize > state.imageSize) return {};
    return std::span<u8>(state.image, state.imageSize).subspan(state.imageSize - state.programSize);
}

bool inside(std::span<const u8> bytes, const GbeRegion& region) {
    return region.offset <= bytes.size() && region.length <= bytes.size() - region.offset;
}

enum class GbeCarry { carried, flashHasNone, flashCutShort, flashReadsDiffer, imageHasNone, lengthsDiffer, imageCutShort };

// The flash's region 3 over the image's; `flash` holds the bottom of the flash.
GbeCarry carryGbe(std::span<const u8> flash, std::span<u8> programmed) {
    const auto romRegion = findGbeRegion(flash);
    if (!romRegion) return GbeCarry::flashHasNone;
    if (!inside(flash, *romRegion)) return GbeCarry::flashCutShort;
    const auto imageRegion = findGbeRegion(programmed);
    if (!imageRegion) return GbeCarry::imageHasNone;
    if (imageRegion->length != romRegion->length) return GbeCarry::lengthsDiffer;
    if (!inside(programmed, *imageRegion)) return GbeCarry::imageCutShort;
    const auto source = flash.subspan(static_cast<std::size_t>(romRegion->offset), static_cast<std::size_t>(romRegion->length));
    std::ranges::copy(source, programmed.begin() + static_cast<std::ptrdiff_t>(imageRegion->offset));
    return GbeCarry::carried;
}

}  // namespace

void carryDescriptor(Program& program) {
    const FlashState& state = program.state;
    if (const auto image = fileRecord(program)) {
        if (std::memcmp(image->biosId().data(), ownGbeBoard, BdrRecord::biosIdSize) == 0) return;
        if (isWithdrawnRelease(*image)) imageOutdated(program);
    }
    if (const auto rom = romRecord(program); rom && isWithdrawnRelease(*rom)) return;
    if (state.nonBiosSize == 0 || state.romSize == 0) return;

    HeapBlock buffer(program.machine, state.romSize);
    // The second read through the service has a block of its own.
    std::optional<HeapBlock> again;
    if (readsThroughService(state)) again.emplace(program.machine, bottomBytes(state));
    if (!buffer || (again && !*again)) {
        buffer.release();
        if (again) again->release();
        putLine(program, "!!! Not enough memory !!!");
        finish(program, exitFailure);
    }
    // Bytes the window does not show stay erased: no descriptor there.
    const std::span<u8> bytes(buffer.data(), state.romSize);
    std::ranges::fill(bytes, 0xFF);
    const std::span<u8> second = again ? std::span<u8>(again->data(), bottomBytes(state)) : std::span<u8>{};
    const auto bottom = readFlashBottom(program, bytes, second);
    const GbeCarry outcome = bottom ? carryGbe(*bottom, programmedPart(state)) : GbeCarry::flashReadsDiffer;
    if (again) again->release();
    buffer.release();
    switch (outcome) {
        case GbeCarry::carried:
        case GbeCarry::flashHasNone: return;
        case GbeCarry::flashCutShort:
        case GbeCarry::flashReadsDiffer: refuseRomData(program);
        case GbeCarry::imageHasNone:
        case GbeCarry::imageCutShort: refuseImageFile(program);
        case GbeCarry::lengthsDiffer: utilityOutdated(program);
    }
}

}  // namespace vq
