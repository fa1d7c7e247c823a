#include "image/check_image.hpp"

#include <algorithm>
#include <cstring>
#include <tuple>

#include "core/console.hpp"
#include "core/exits.hpp"
#include "image/bdr_search.hpp"
#include "image/run_records.hpp"

namespace vq {

namespace {

constexpr u16 newestRecordVersion = 0x0100;
constexpr u16 newestUtilityVersion = 0x0200;

// Boards that refuse images built before a given date. The family row
// compares the first six characters of the identifier, the board row all eight.
struct DateRule {
    const char* id;
    std::size_t compared;
    u16 year;
    u8 month;
    u8 day;
};
constexpr DateRule dateRules[] = {
    {"3K57TW", 6, 2011, 12, 26},
    {"3K57TW2P", 8, 2012, 1, 12},
};

bool sameId(std::span<const u8> a, std::span<const u8> b) {
    return a.size() == BdrRecord::biosIdSize && b.size() == BdrRecord::biosIdSize &&
           std::equal(a.begin(), a.end(), b.begin());
}

bool olderThanRule(const BdrRecord& image, const DateRule& rule) {
    if (std::memcmp(image.biosId().data(), rule.id, rule.compared) != 0) return false;
    return std::make_tuple(image.year(), image.month(), image.day()) < std::make_tuple(rule.year, rule.month, rule.day);
}

}  // namespace

ImageVerdict judgeImage(const ImageFacts& facts) {
    if (!facts.image) return ImageVerdict::noRecord;
    const BdrRecord& image = *facts.image;
    if (!facts.rom) {
        // Without a record in the flash only the identifier the BIOS keeps in
        // its F-segment can be compared, and nothing else is known to check.
        if (!facts.noId && !sameId(image.biosId(), facts.fixedId)) return ImageVerdict::biosIdMismatch;
        return ImageVerdict::accepted;
    }
    if (facts.noId) return ImageVerdict::accepted;
    const BdrRecord& rom = *facts.rom;
    if (!sameId(image.biosId(), rom.biosId())) return ImageVerdict::biosIdMismatch;
    for (const DateRule& rule : dateRules)
        if (olderThanRule(image, rule)) return ImageVerdict::imageOutdated;
    if (image.recordVersion() > newestRecordVersion || rom.recordVersion() > newestRecordVersion)
        return ImageVerdict::utilityOutdated;
    if (image.utilityVersion() > newestUtilityVersion || rom.utilityVersion() > newestUtilityVersion)
        return ImageVerdict::utilityOutdated;
    if (image.biosRevision() < rom.biosRevision()) return ImageVerdict::imageOutdated;
    if (rom.romSize() < facts.imageSize || rom.romSize() != image.romSize()) return ImageVerdict::sizeMismatch;
    return ImageVerdict::accepted;
}

void checkImage(Program& program) {
    findFileBdr(program);
    const FlashState& state = program.state;
    ImageFacts facts{
        .image = fileRecord(program),
        .rom = std::nullopt,
        .fixedId = program.machine.map(fixedBiosIdAddress, BdrRecord::biosIdSize),
        .imageSize = state.imageSize,
        .noId = (state.extraFlags & extraNoId) != 0,
    };
    if (state.romBdrFound) {
        facts.rom = romRecord(program);
        // The window showed the record a moment ago; if it no longer does,
        // nothing can be compared and the image is not taken on trust.
        if (!facts.rom) facts.image.reset();
    }
    switch (judgeImage(facts)) {
        case ImageVerdict::accepted:
            return;
        case ImageVerdict::noRecord:
            putLine(program, "!!! Unable to Proceed BIOS Programming !!!");
            finish(program, exitFailure);
        case ImageVerdict::biosIdMismatch:
            putLine(program, "!!! BIOS ID Mismatch !!!");
            finish(program, exitFailure);
        case ImageVerdict::imageOutdated:
            imageOutdated(program);
        case ImageVerdict::utilityOutdated:
            utilityOutdated(program);
        case ImageVerdict::sizeMismatch:
            putLine(program, "!!! BIOS Size Mismatch !!!");
            finish(program, exitFailure);
    }
}

}  // namespace vq
