#include "service/save_by_layout.hpp"

#include <algorithm>

#include "core/console.hpp"
#include "core/exits.hpp"
#include "core/file_replacement.hpp"
#include "service/block_table.hpp"
#include "service/block_table_layout.hpp"

namespace vq {

namespace {

// The save's own messages stand at column 2.
void putSaveLine(Program& program, const char* text) {
    nextRow(program);
    putText(program, text, program.state.row, 2, textAttribute);
}

[[noreturn]] void saveFailed(Program& program) {
    putSaveLine(program, "!!! Not able to save BIOS file successfully !!!");
    finish(program, exitFailure);
}

// The line says it all; no failure line follows it.
[[noreturn]] void outOfMemory(Program& program) {
    putSaveLine(program, "Memory allocation error!");
    finish(program, exitFailure);
}

// Reads one region into `saved` at its offset. False when its buffer could
// not be had or the firmware did not answer the read as done.
bool readRegion(Program& program, const LayoutEntry& entry, u8* saved) {
    u8* const region = program.machine.allocate(entry.length);
    if (region == nullptr) {
        blockClose(program);
        outOfMemory(program);
    }
    std::fill_n(region, entry.length, u8{0xFF});
    putText(program, "Reading BIOS.....           ", program.state.row, 3, textAttribute);
    putNumber(program, entry.start, program.state.row, 33, textAttribute);
    const bool read = blockRead(program, region, entry) == blockSuccess;
    if (read) std::copy_n(region, entry.length, saved + entry.start);
    program.machine.deallocate(region);
    return read;
}

}  // namespace

void saveByLayout(Program& program, const char* fileName) {
    FlashState& state = program.state;
    Machine& machine = program.machine;
    // Kept in `image`, so that finish gives it back on every way out.
    state.image = machine.allocate(state.romSize);
    if (state.image == nullptr) outOfMemory(program);
    u8* const saved = state.image;
    std::fill_n(saved, state.romSize, u8{0xFF});

    // layoutUsable has made sure every region lies inside the flash.
    const LayoutTable layout(state.layoutTable);
    nextRow(program);
    blockOpen(program);
    for (u32 i = 0; i < layout.entryCount(); ++i) {
        const LayoutEntry entry = layout.entry(i);
        if (entry.length == 0) continue;
        if (!readRegion(program, entry, saved)) {
            blockClose(program);
            saveFailed(program);
        }
    }
    blockClose(program);

    FileReplacement file(machine, fileName);
    if (!file.create()) saveFailed(program);
    putLine(program, "Saving BIOS into file :");
    putText(program, fileName, state.row, 33, textAttribute);
    if (!file.replace({saved, state.romSize})) saveFailed(program);
    putLine(program, "Saving BIOS success !");
    finish(program, exitSuccess);
}

}  // namespace vq
