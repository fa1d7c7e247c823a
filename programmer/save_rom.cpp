#include "programmer/save_rom.hpp"

#include <algorithm>
#include <cstring>
#include <optional>
#include <span>

#include "core/console.hpp"
#include "core/exits.hpp"
#include "core/file_replacement.hpp"
#include "image/bdr_record.hpp"
#include "image/region_checksums.hpp"
#include "service/flash_requests.hpp"

namespace vq {

namespace {

[[noreturn]] void saveFailed(Program& program) {
    putLine(program, "!!! Not able to save BIOS file successfully !!!");
    finish(program, exitFailure);
}

// A copy whose checksums could not be made right is no saved BIOS: the new
// file goes, and the file it was to replace stays.
[[noreturn]] void discard(Program& program, FileReplacement& file) {
    file.abandon();
    saveFailed(program);
}

bool topBlockErased(std::span<const u8> topBlock) {
    return std::all_of(topBlock.begin(), topBlock.end(), [](u8 b) { return b == 0xFF; });
}

// Offset in the flash of the ROM's descriptor record, when there is one that
// lies in the flash and carries its tag and marker.
std::optional<u32> recordOffset(const FlashState& state, std::span<const u8> flash) {
    const u32 bottom = static_cast<u32>(addressSpaceTop - state.romSize);
    if (state.romBdrFound == 0 || state.romBdr < bottom) return std::nullopt;
    const u32 offset = state.romBdr - bottom;
    const std::optional<BdrRecord> record = BdrRecord::at(flash.subspan(offset));
    if (!record || !record->tagged() || record->marker() != bdrMarker) return std::nullopt;
    return offset;
}

}  // namespace

void saveRom(Program& program, const char* fileName) {
    FlashState& state = program.state;
    Machine& machine = program.machine;
    putLine(program, "Start saving BIOS process. It may take a while......");

    const u32 bottom = static_cast<u32>(addressSpaceTop - state.romSize);
    const std::span<const u8> flash = state.romSize == 0 ? std::span<const u8>{} : machine.map(bottom, state.romSize);
    if (flash.empty()) saveFailed(program);
    state.image = machine.allocate(state.romSize);
    if (state.image == nullptr) {
        putLine(program, "!!! Not enough memory !!!");
        finish(program, exitFailure);
    }
    const std::span<u8> saved(state.image, state.romSize);
    std::fill(saved.begin(), saved.end(), u8{0xFF});

    // A flash whose top block reads all 0xFF shows no BIOS worth saving.
    if (state.blockSize == 0 || state.blockSize > state.romSize ||
        topBlockErased(flash.subspan(state.romSize - state.blockSize)))
        saveFailed(program);
    // Without the ROM's record the saved copy would carry no valid checksums;
    // refuse before any file is created.
    const std::optional<u32> record = recordOffset(state, flash);
    if (!record) saveFailed(program);

    FileReplacement file(machine, fileName);
    if (!file.create()) saveFailed(program);

    putLine(program, "Reading BIOS from flash ROM....");
    std::memcpy(saved.data(), flash.data(), saved.size());
    if (state.romSize > state.romBiosSize) {
        const BdrRecord romRecord = *BdrRecord::at(flash.subspan(*record));
        state.nonBiosSize = romRecord.romSize() - romRecord.biosSize();
        serviceBegin(program);
        serviceRead(program, bottom, saved.data(), std::min(state.nonBiosSize, state.romSize));
        serviceEnd(program);
    }
    if (!regionChecksums(saved, saved.subspan(*record))) discard(program, file);

    putLine(program, "Writing BIOS to disk.....");
    if (!file.replace(saved)) saveFailed(program);

    putLine(program, "Original BIOS was saved to ");
    putText(program, fileName, state.row, 30, textAttribute);
    finish(program, exitSuccess);
}

}  // namespace vq
