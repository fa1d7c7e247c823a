/*
 * Test helpers for the carry steps: areaOffset walks the files of a built image to find one area's
 * body, and runCarry runs a single carry step on a simulated board. runCarry places the flash at
 * the top of a 64 KiB chip and lets the test adjust the board config. Inside the program it starts
 * the flash service, finds the flash's record, copies the image into program memory and finds its
 * record, then calls the test's prepare hook and the step. It returns the chip before and after,
 * the state, the rewritten image, the screen and the board's counters.
 */
#include "tests/image_carry_fixture.hpp"

#include <stdexcept>

#include "core/bytes.hpp"
#include "driver/service_start.hpp"
#include "image/bdr_search.hpp"
#include "tests/support/board_fixture.hpp"
#include "tests/support/program_body.hpp"

namespace vtest {

namespace {

constexpr vq::u32 chipSize = 0x10000;  // the smallest chip a board takes

}  // namespace

std::size_t areaOffset(const Bytes& built, const vkit::Guid& file) {
    // The one volume starts the BIOS part, which is the top carryBiosSize bytes.
    const std::size_t volume = built.size() - vkit::carryBiosSize;
    // The volume header's length is the 16-bit word at byte 48, and the first file follows it.
    std::size_t at = volume + vq::le16(built, volume + 48);
    while (at + 24 <= built.size()) {
        const vq::u32 size = vq::le24(built, at + 20);
        // A zero or all-ones size ends the walk, so empty space after the last file is never
        // stepped through.
        if (size == 0 || size == 0xFFFFFF) break;
        if (std::equal(file.bytes.begin(), file.bytes.end(), built.begin() + static_cast<std::ptrdiff_t>(at)))
            return at + 28;
        // Files start 8-byte aligned: a size of 0x45 advances the walk by 0x48.
        at += (size + 7) & ~std::size_t{7};
    }
    throw std::invalid_argument("no file " + file.text() + " in the fixture");
}

CarryRun runCarry(const Bytes& flash, const Bytes& image, void (*step)(vq::Program&), const CarrySetup& setup) {
    // The default board's devices, without building its 16 MiB flash for every run.
    static const vsim::Json defaultConfig = presetImage().config;
    vsim::BoardImage boardImage{defaultConfig, {}};
    // A single chip of chipSize replaces the preset's chips, so the board's flash is 64 KiB.
    boardImage.config["chips"] = {{{"file", "flash0.bin"}, {"size", chipSize}}};
    boardImage.config["flashService"].update(
        {{"romSize", chipSize}, {"romBiosSize", chipSize / 2}, {"blockSize", 0x1000}, {"eraseBlockSize", 0x1000}});
    // Runs after the defaults, so a test's fault settings override them.
    setup.configure(boardImage.config);
    Bytes chip(chipSize, 0xFF);
    // The flash fills the chip's top, and the bytes below it stay 0xFF.
    std::copy(flash.begin(), flash.end(), chip.end() - static_cast<std::ptrdiff_t>(flash.size()));
    boardImage.chips = {chip};
    const std::unique_ptr<vsim::VirtualBoard> board = boardFrom(std::move(boardImage));

    CarryRun run;
    run.flashBefore = chip;
    run.result = runBody(*board, [&](vq::Program& program) {
        program.state.optionFlags = setup.optionFlags;
        program.state.extraFlags = setup.extraFlags;
        vq::startFlashService(program);
        vq::findRomBdr(program);
        // This allocation comes after startFlashService, so a heap fault set from the third
        // request lands in the step.
        vq::u8* const buffer = program.machine.allocate(static_cast<vq::u32>(image.size()));
        std::copy(image.begin(), image.end(), buffer);
        program.state.image = buffer;
        program.state.imageSize = static_cast<vq::u32>(image.size());
        vq::findFileBdr(program);
        // Set before prepare, so that a policy can lower it.
        program.state.programSize = program.state.imageSize;
        setup.prepare(program);
        step(program);
        // The copies are taken inside the body while the image buffer is still valid.
        run.state = program.state;
        run.image.assign(program.state.image, program.state.image + program.state.imageSize);
    });
    run.flashAfter = board->chips().at(0).bytes;
    run.screen = screenOf(*board);
    run.counters = board->counters();
    return run;
}

}  // namespace vtest
