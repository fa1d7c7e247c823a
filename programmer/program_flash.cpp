#include "programmer/program_flash.hpp"

#include <cstring>
#include <span>
#include <string_view>

#include "core/console.hpp"
#include "core/line_text.hpp"
#include "edition/edition.hpp"
#include "programmer/change_map.hpp"
#include "core/heap_block.hpp"
#include "service/flash_requests.hpp"

namespace vq {

namespace {

// Each label is 31 characters, columns 3 to 33; edition 0.62 writes the
// number inside the label's blank tail.
struct Pass {
    std::string_view label;
    u8 numberColumn;
};
constexpr Pass erasePass{"Erasing BIOS(KB) :             ", edition::is62 ? u8{27} : u8{33}};
constexpr Pass writePass{"Writing BIOS(KB) :             ", edition::is62 ? u8{27} : u8{33}};
constexpr Pass verifyPass{"Verifying BIOS(KB) :           ", edition::is62 ? u8{29} : u8{33}};

constexpr int verifyAttempts = 3;

void showProgress(Program& program, const Pass& pass, u32 block) {
    const u8 row = program.state.row;
    putText(program, pass.label, row, 3, textAttribute);
    putNumber(program, ((block + 1) * program.state.blockSize) >> 10, row, pass.numberColumn, brightAttribute);
}

// The range must cut into whole blocks and lie inside the image and the flash;
// otherwise the image and the flash would not meet block for block.
bool rangeFits(const FlashState& state) {
    return state.image != nullptr && state.blockSize != 0 && state.programSize != 0 &&
           state.programSize % state.blockSize == 0 && state.programSize <= state.imageSize &&
           state.programSize <= state.romSize;
}

// The engine's working state for one run.
struct Engine {
    Program& program;
    ProgramRange range;
    std::span<u8> map;
    u8* readBack;
    const u8* source;  // the top programSize bytes of the image
    u32 unverified = 0;
    u32 firstUnverified = 0;

    u32 address(u32 block) const { return range.base + block * program.state.blockSize; }
    const u8* sourceOf(u32 block) const { return source + std::size_t{block} * program.state.blockSize; }

    void rewrite(u32 block) {
        serviceErase(program, address(block), program.state.blockSize);
        serviceWrite(program, sourceOf(block), address(block), program.state.blockSize);
    }

    // Reads the block back, through the service below the BIOS boundary when
    // the region policy says the window does not show that part.
    bool readsBackEqual(u32 block) {
        const FlashState& state = program.state;
        const u32 at = address(block);
        if (state.nonBiosViaService != 0 && at < state.biosBoundary) {
            // A read the service does not answer leaves the buffer as it was:
            // the complement of the block can never pass for it, where an
            // earlier block's bytes could.
            const u8* const expected = sourceOf(block);
            for (u32 i = 0; i < state.blockSize; ++i) readBack[i] = static_cast<u8>(~expected[i]);
            serviceRead(program, at, readBack, state.blockSize);
        } else {
            const std::span<const u8> window = program.machine.map(at, state.blockSize);
            if (window.empty()) return false;
            std::memcpy(readBack, window.data(), state.blockSize);
        }
        return std::memcmp(readBack, sourceOf(block), state.blockSize) == 0;
    }

    void verify(u32 block) {
        for (int attempt = 0; attempt < verifyAttempts; ++attempt) {
            if (readsBackEqual(block)) return;
            rewrite(block);
        }
        // Rewritten a third time and not read again: it counts as not verified.
        if (unverified++ == 0) firstUnverified = address(block);
    }

    void runPasses() {
        for (u32 i = 0; i < range.blocks; ++i) {
            showProgress(program, erasePass, i);
            if (map[i] != 0) serviceErase(program, address(i), program.state.blockSize);
        }
        for (u32 i = 0; i < range.blocks; ++i) {
            showProgress(program, writePass, i);
            if (map[i] != 0) serviceWrite(program, sourceOf(i), address(i), program.state.blockSize);
        }
        std::memset(readBack, 0xFF, program.state.blockSize);
        for (u32 i = 0; i < range.blocks; ++i) {
            showProgress(program, verifyPass, i);
            if (map[i] != 0) verify(i);
        }
    }
};

void reportUnverified(Program& program, u32 blocks, u32 firstAddress) {
    LineText line;
    line << "!!! Verify failed: ";
    line.decimal(blocks) << " block(s) still differ, first at 0x";
    line.hex8(firstAddress) << " !!!";
    putLine(program, line.view());
    putLine(program, "The flash does not hold the new BIOS. Run the update again before restarting.");
}

}  // namespace

bool programFlash(Program& program) {
    FlashState& state = program.state;
    if (!rangeFits(state)) {
        putLine(program, "!!! BIOS Size Mismatch !!!");
        return false;
    }
    const ProgramRange range = programRange(state);
    const std::span<const u8> window = program.machine.map(range.base, state.programSize);
    if (window.empty()) {
        putLine(program, "!!! BIOS Size Mismatch !!!");
        return false;
    }

    // Every buffer is in hand before the first request, so running out of
    // memory never leaves the flash half erased.
    // The present copy holds only what the window cannot show; the rest of
    // the range is compared where the window maps it.
    const u32 serviced = servicedBytes(state);
    HeapBlock present(program.machine, serviced);
    HeapBlock map(program.machine, range.blocks);
    HeapBlock readBack(program.machine, state.blockSize);
    if (present.missing() || !map || !readBack) {
        putLine(program, "!!! Not enough memory !!!");
        return false;
    }

    nextRow(program);  // the one row every pass shows its progress on
    serviceBegin(program);
    Engine engine{program, range, {map.data(), range.blocks}, readBack.data(),
                  state.image + (state.imageSize - state.programSize)};
    buildChangeMap(program, window, {present.data(), serviced}, engine.map);
    present.release();

    serviceErase(program, static_cast<u32>(addressSpaceTop - state.blockSize), state.blockSize);
    engine.map[range.blocks - 1] = 1;
    engine.runPasses();
    serviceEnd(program);

    if (engine.unverified != 0) {
        reportUnverified(program, engine.unverified, engine.firstUnverified);
        return false;
    }
    return true;
}

}  // namespace vq
