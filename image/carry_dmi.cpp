/*
 * Carries the flash record's board data and its carry-over areas into the image's record and
 * volume. carryDmi pairs each flash carry entry with every image entry of the same file name, and
 * carryArea copies that flash file's area over the image file's. It fixes the file's checksum when
 * the file's attributes ask for one. A flash record, table or area that does not fit goes to
 * refuseRomData, and an image one goes to refuseImageFile.
 */
#include <algorithm>
#include <cstring>

#include "core/exits.hpp"
#include "image/carry_over.hpp"
#include "image/carry_sources.hpp"
#include "image/run_records.hpp"
#include "image/ffs_file.hpp"
#include "image/firmware_volume.hpp"

namespace vq {

namespace {

// Areas lie behind the file header and a 4-byte section header.
constexpr std::size_t areaOffsetInFile = 28;

bool equalBytes(std::span<const u8> a, std::span<const u8> b) {
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size()) == 0;
}

bool isDmiArea(const CarryEntry& entry) { return std::memcmp(entry.areaTag().data(), "imd$", 4) == 0; }

// One ROM entry against one image entry of the same name.
void carryArea(Program& program, const CarryEntry& rom, const CarryEntry& image, std::span<const u8> romVolumeBytes,
               std::span<u8> imageVolumeBytes) {
    // A format mismatch goes to utilityOutdated before any length is looked at.
    if (!equalBytes(rom.areaFormat(), image.areaFormat())) utilityOutdated(program);
    // The image area must hold the flash's: with an image length of 80 and a flash length of 96
    // the pair is skipped, while 96 into 80 is never tried.
    if (image.areaLength() < rom.areaLength()) return;
    const auto romFile = findFileByGuid(romVolumeBytes, rom.areaGuid());
    // Both lookups use the flash entry's name, which the caller found equal to the image entry's.
    const auto imageFile = findFileByGuid(imageVolumeBytes, rom.areaGuid());
    if (!romFile || !imageFile) return;
    // With the clear-DMI option set, the image keeps its own DMI area.
    if ((program.state.optionFlags & optionClearDmi) != 0 && isDmiArea(rom)) return;

    const auto source = insideFile(romVolumeBytes.subspan(*romFile), areaOffsetInFile, rom.areaLength());
    if (!source) refuseRomData(program);
    const std::span<u8> file = imageVolumeBytes.subspan(*imageFile);
    if (!insideFile(file, areaOffsetInFile, rom.areaLength())) refuseImageFile(program);
    std::copy(source->begin(), source->end(), file.begin() + areaOffsetInFile);
    // The file's checksum is recomputed only when its attributes carry the checksum flag.
    if ((file[FfsFile::attributesOffset] & FfsFile::checksumAttribute) != 0) fixFileChecksum(file);
}

}  // namespace

void carryDmi(Program& program) {
    const FlashState& state = program.state;
    // Nothing is carried unless both searches found a record.
    if (!state.fileBdrFound || !state.romBdrFound) return;
    const auto rom = romRecord(program);
    if (!rom) refuseRomData(program);
    const std::span<u8> imageRecord = imageRecordBytes(program);
    const auto image = BdrRecord::at(imageRecord);
    if (!image) refuseImageFile(program);

    // The record's own file keeps its checksum byte: the board data are not
    // covered by a repair here.
    std::ranges::copy(rom->boardData(), imageRecord.begin() + BdrRecord::boardDataOffset);

    // The board data above are copied even when the flash has no carry table.
    if (rom->carryCount() == 0) return;
    const auto romTable = rom->carryTable();
    if (!romTable) refuseRomData(program);
    const auto imageTable = image->carryTable();
    if (!imageTable) refuseImageFile(program);
    const std::span<const u8> romVolumeBytes = romVolume(program);
    const std::span<u8> imageVolumeBytes = imageVolume(program);
    for (std::size_t r = 0; r < rom->carryCount(); ++r) {
        const CarryEntry romEntry = CarryEntry::in(*romTable, r);
        // Every equal pair is carried, so a name listed twice in the image table is copied twice.
        for (std::size_t f = 0; f < image->carryCount(); ++f) {
            const CarryEntry imageEntry = CarryEntry::in(*imageTable, f);
            if (equalBytes(romEntry.areaGuid(), imageEntry.areaGuid()))
                carryArea(program, romEntry, imageEntry, romVolumeBytes, imageVolumeBytes);
        }
    }
}

}  // namespace vq
