/*
 * Copies the OEM data of the flash's "$FID" record over the image's record in the ImageBuffer,
 * then sets the image file's checksum again. Before the copy, the run ends when either record
 * cannot be read whole, the image's record version is below 4, the data lengths differ, or, on
 * boards that must match, the OEM or table identifiers differ.
 */
#include <algorithm>
#include <cstring>

#include "core/console.hpp"
#include "core/exits.hpp"
#include "image/carry_over.hpp"
#include "image/carry_sources.hpp"
#include "image/run_records.hpp"
#include "image/fid_record.hpp"
#include "image/ffs_file.hpp"

namespace vq {

namespace {

// Boards whose images may name another OEM than their flash.
constexpr char anyOemBoard[] = "3K62TW2S";

bool equalBytes(std::span<const u8> a, std::span<const u8> b) {
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size()) == 0;
}

// An absent record never counts, and only the first biosIdSize bytes of the identifier are
// compared.
bool isAnyOemBoard(std::optional<BdrRecord> record) {
    return record && std::memcmp(record->biosId().data(), anyOemBoard, BdrRecord::biosIdSize) == 0;
}

// The identifiers may differ when \NoOemId is set, or when both the flash's and the image's
// records name the listed board; one side alone is not enough.
bool oemMustMatch(Program& program) {
    if ((program.state.extraFlags & extraNoOemId) != 0) return false;
    return !(isAnyOemBoard(romRecord(program)) && isAnyOemBoard(fileRecord(program)));
}

}  // namespace

void carryOemId(Program& program) {
    // With no flash record, or no "$FID" in its volume, the image's OEM data stays as it is.
    if (!program.state.romBdrFound) return;
    const std::span<const u8> romVolumeBytes = romVolume(program);
    const auto romTag = findFid(romVolumeBytes);
    if (!romTag) return;
    const auto rom = FidRecord::at(romVolumeBytes, *romTag);
    if (!rom) refuseRomData(program);

    const std::span<u8> imageVolumeBytes = imageVolume(program);
    const auto imageTag = findFid(imageVolumeBytes);
    const auto image = imageTag ? FidRecord::at(imageVolumeBytes, *imageTag) : std::nullopt;
    if (!image || image->version() < FidRecord::oldestImageVersion) refuseImageFile(program);

    if (rom->oemDataLength() != image->oemDataLength()) utilityOutdated(program);
    if (oemMustMatch(program) &&
        (!equalBytes(rom->oemId(), image->oemId()) || !equalBytes(rom->oemTableId(), image->oemTableId()))) {
        putLine(program, "!!! OEMID Mismatch !!!");
        finish(program, exitFailure);
    }

    const auto source = rom->oemData();
    if (!source) refuseRomData(program);
    if (!image->oemData()) refuseImageFile(program);
    // The file starts 44 bytes before the tag, so the data lands 71 bytes past the tag: a tag at
    // 0x1000 puts it at 0x1047. Equal lengths and the oemData check keep the copy inside the
    // image's file.
    const std::span<u8> file = imageVolumeBytes.subspan(*imageTag - FidRecord::offsetInFile);
    std::ranges::copy(*source, file.begin() + FidRecord::offsetInFile + FidRecord::oemDataOffset);
    // Without the checksum attribute this writes the fixed 0xAA, which is
    // what firmware puts in such a file.
    fixFileChecksum(file);
}

}  // namespace vq
