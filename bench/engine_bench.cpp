// The programming engine on a 32 MiB board: the program's own CPU time beside
// the flash time the board models for the same update, and the flash
// operations it sends beside the least the algorithm needs.
//
// Each iteration programs a fresh board (made while the clock is paused).
// Counters: cpuPerFlashTime is the engine's process CPU time divided by the
// board's modelled flash time of that update (goal: at most 1/100 for three
// changed blocks, 1/1000 for a full rewrite); erases, writes and reads are
// the flash service's counters, minimum* what the algorithm needs.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <ctime>
#include <memory>

#include "core/flash_state.hpp"
#include "programmer/program_flash.hpp"
#include "sim/board_directory.hpp"
#include "sim/presets.hpp"

namespace {

using vq::u32;
using vq::u8;

constexpr u32 flashBytes = 32u << 20;
constexpr u32 blockBytes = 0x10000;
constexpr u32 blocks = flashBytes / blockBytes;

double processCpuSeconds() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// The default board with one 32 MiB chip of varied contents.
vsim::BoardImage bigBoard() {
    vsim::BoardImage image = vsim::findPreset("default")->build();
    image.config["chips"] = {{{"file", "flash0.bin"}, {"size", flashBytes}}};
    image.config["flashService"]["romSize"] = flashBytes;
    image.config["flashService"]["romBiosSize"] = flashBytes / 2;
    std::vector<u8> chip(flashBytes);
    u32 x = 0x12345678;
    for (u8& b : chip) {
        x = x * 1664525u + 1013904223u;
        b = static_cast<u8>(x >> 24);
    }
    image.chips.assign(1, std::move(chip));
    return image;
}

void programOnce(benchmark::State& st, const vsim::BoardImage& board, const std::vector<u8>& image, u32 changed) {
    double cpu = 0;
    double flash = 0;
    for (auto _ : st) {
        st.PauseTiming();
        auto b = vsim::boardFromImage(board);
        vsim::runOnBoard(
            *b,
            [&](vq::Machine& machine, int, const char* const*) {
                vq::Program program{machine};
                vq::FlashState& s = program.state;
                s.request = machine.allocate(112);
                std::fill_n(s.request, 112, u8{0});
                s.smiPort = 0xB2;
                s.smiCommand = 0x91;
                s.serviceTag = {'$', 'Q', 'X', 'T'};
                s.romSize = s.fileRomSize = flashBytes;
                s.romBiosSize = flashBytes / 2;
                s.blockSize = blockBytes;
                s.image = machine.allocate(flashBytes);
                std::copy(image.begin(), image.end(), s.image);
                s.imageSize = s.programSize = flashBytes;
                st.ResumeTiming();
                const double cpuBefore = processCpuSeconds();
                const vq::u64 flashBefore = b->now();
                const bool verified = vq::programFlash(program);
                cpu += processCpuSeconds() - cpuBefore;
                flash += static_cast<double>(b->now() - flashBefore) * 1e-9;
                st.PauseTiming();
                if (!verified) st.SkipWithError("the update did not verify");
                machine.exitProgram(0);
            },
            {"bench"});
        auto& counters = b->counters();
        st.counters["erases"] = static_cast<double>(counters["flashErases"]);
        st.counters["writes"] = static_cast<double>(counters["flashWrites"]);
        st.counters["reads"] = static_cast<double>(counters["flashReads"]);
        b.reset();
        st.ResumeTiming();
    }
    // The changed blocks and the last one, the topmost erased once more; the
    // verify reads go through the flash window, not the service.
    st.counters["minimumErases"] = changed + 1;
    st.counters["minimumWrites"] = changed;
    st.counters["minimumReads"] = 0;
    st.counters["flashSeconds"] = flash / static_cast<double>(st.iterations());
    st.counters["cpuPerFlashTime"] = cpu / flash;
}

// Three changed 64 KiB blocks spread over the chip; the last block is
// rewritten anyway, so it is one of the four programmed.
void threeChangedBlocks(benchmark::State& st) {
    static const vsim::BoardImage board = bigBoard();
    std::vector<u8> image = board.chips[0];
    for (u32 block : {40u, 200u, 411u}) image[std::size_t{block} * blockBytes + 77] ^= 0xA5;
    programOnce(st, board, image, 4);
}
BENCHMARK(threeChangedBlocks)->Unit(benchmark::kMillisecond)->Iterations(5);

void fullRewrite(benchmark::State& st) {
    static const vsim::BoardImage board = bigBoard();
    std::vector<u8> image = board.chips[0];
    for (u8& b : image) b = static_cast<u8>(~b);
    programOnce(st, board, image, blocks);
}
BENCHMARK(fullRewrite)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
