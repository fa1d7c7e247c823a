#include "service/program_by_layout.hpp"

#include <algorithm>
#include <cstring>

#include "core/console.hpp"
#include "core/line_text.hpp"
#include "service/block_table.hpp"
#include "service/block_table_layout.hpp"

namespace vq {

namespace {

constexpr int verifyAttempts = 3;

bool programmable(const LayoutEntry& entry) { return entry.length != 0 && entry.type != keptRegionType; }

bool everyEntryInsideImage(const FlashState& state, const LayoutTable& layout) {
    for (u32 i = 0; i < layout.entryCount(); ++i) {
        const LayoutEntry entry = layout.entry(i);
        if (u64{entry.start} + entry.length > state.imageSize) return false;
    }
    return true;
}

void showProgress(Program& program, const LayoutEntry& entry) {
    putNumber(program, entry.start / 1024, program.state.row, 33, brightAttribute);
}

// True when a read that the firmware answered as done left exactly the image's bytes.
bool readMatches(Program& program, u8* buffer, const LayoutEntry& entry, const u8* image) {
    return blockRead(program, buffer, entry) == blockSuccess && std::memcmp(buffer, image, entry.length) == 0;
}

void rewrite(Program& program, const LayoutEntry& entry, const u8* image) {
    blockErase(program, entry);
    blockWrite(program, image, entry);
}

void writePass(Program& program, const LayoutTable& layout) {
    putLine(program, "Writing BIOS(KB) :             ");
    blockOpen(program);
    for (u32 i = 0; i < layout.entryCount(); ++i) {
        const LayoutEntry entry = layout.entry(i);
        showProgress(program, entry);
        if (!programmable(entry)) continue;
        const u8* const image = program.state.image + entry.start;
        // A region that cannot be read (no memory, or the firmware did not
        // answer) is rewritten: it might differ.
        bool same = false;
        if (u8* const present = program.machine.allocate(entry.length)) {
            std::fill_n(present, entry.length, u8{0xFF});
            same = readMatches(program, present, entry, image);
            program.machine.deallocate(present);
        }
        if (!same) rewrite(program, entry, image);
    }
}

struct Unverified {
    u32 regions = 0;
    u32 firstStart = 0;
};

Unverified verifyPass(Program& program, const LayoutTable& layout) {
    Unverified unverified;
    putLine(program, "Verifying BIOS(KB) :           ");
    blockOpen(program);  // the write pass is not closed first
    for (u32 i = 0; i < layout.entryCount(); ++i) {
        const LayoutEntry entry = layout.entry(i);
        showProgress(program, entry);
        if (!programmable(entry)) continue;
        const u8* const image = program.state.image + entry.start;
        bool verified = false;
        if (u8* const back = program.machine.allocate(entry.length)) {
            std::fill_n(back, entry.length, u8{0xFF});
            // A read the firmware did not answer as done proves nothing, even
            // when the buffer happens to hold the image's bytes.
            for (int attempt = 0; attempt < verifyAttempts && !verified; ++attempt) {
                verified = readMatches(program, back, entry, image);
                if (!verified) rewrite(program, entry, image);
            }
            program.machine.deallocate(back);
        }
        if (!verified && unverified.regions++ == 0) unverified.firstStart = entry.start;
    }
    return unverified;
}

// The flash does not hold the image: said plainly, so that the user runs the
// update again before restarting into a broken BIOS.
void reportUnverified(Program& program, const Unverified& unverified) {
    const u32 firstAddress = static_cast<u32>((u64{1} << 32) - program.state.romSize + unverified.firstStart);
    LineText line;
    line << "!!! Verify failed: ";
    line.decimal(unverified.regions) << " region(s) still differ, first at 0x";
    line.hex8(firstAddress) << " !!!";
    putLine(program, line.view());
    putLine(program, "The flash does not hold the new BIOS. Run the update again before restarting.");
}

}  // namespace

LayoutResult programByLayout(Program& program) {
    FlashState& state = program.state;
    if (state.layoutTotal != state.imageSize) {
        putLine(program, "!! File size not match with BIOS ROM size !!");
        return LayoutResult::sizeMismatch;
    }
    const LayoutTable layout(state.layoutTable);
    if (!everyEntryInsideImage(state, layout)) return LayoutResult::tableLeavesImage;
    writePass(program, layout);
    const Unverified unverified = verifyPass(program, layout);
    blockClose(program);
    if (unverified.regions == 0) return LayoutResult::verified;
    reportUnverified(program, unverified);
    return LayoutResult::unverified;
}

}  // namespace vq
