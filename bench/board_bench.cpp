// Cost of starting and ending a run on a board with a 32 MiB flash, beside a
// plain copy of the same 32 MiB in the same run.
#include <benchmark/benchmark.h>

#include <cstring>
#include <filesystem>

#include "sim/board_directory.hpp"

namespace {

// 32 << 20 is 33,554,432 bytes. It sets the chip size and also the bytes counted each iteration,
// so both benchmarks report rates on the same scale.
constexpr vq::u32 flashBytes = 32u << 20;

std::string benchBoard() {
    const auto dir = std::filesystem::temp_directory_path() / "velquard-bench-board";
    // Whatever board was left at this path by an earlier run is removed before the board is
    // created anew.
    std::filesystem::remove_all(dir);
    const vsim::Preset preset{"bench", "one 32 MiB chip", [] {
                                  vsim::BoardImage image;
                                  image.config = {{"chips", {{{"file", "flash0.bin"}, {"size", flashBytes}}}}};
                                  // The preset's builder gives a single chip of flashBytes bytes,
                                  // all 0xFF, stored in the file the config names.
                                  image.chips.assign(1, std::vector<vq::u8>(flashBytes, 0xFF));
                                  return image;
                              }};
    vsim::createBoard(dir.string(), preset);
    return dir.string();
}

// The board is made once, outside the timed loop. Each iteration opens it, runs a program that
// exits with code 0 at once, and saves the run back to the same directory, so the time covers
// opening, running and saving.
void startAndEndRun(benchmark::State& state) {
    const std::string dir = benchBoard();
    for (auto _ : state) {
        auto board = vsim::openBoard(dir);
        const auto result = vsim::runOnBoard(
            *board, [](vq::Machine& m, int, const char* const*) { m.exitProgram(0); }, {"velquard"});
        vsim::saveRun(*board, dir, result, {"velquard"});
        benchmark::DoNotOptimize(board->chips().data());
    }
    // The iteration count times 32 MiB, so the reported rate is in flash sizes per second.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * flashBytes);
}
BENCHMARK(startAndEndRun)->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond);

// This is the baseline, a 32 MiB memcpy each iteration. ClobberMemory keeps the copy from being
// dropped as unobserved.
void copyOfTheFlash(benchmark::State& state) {
    std::vector<vq::u8> from(flashBytes, 0xFF);
    std::vector<vq::u8> to(flashBytes);
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), flashBytes);
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * flashBytes);
}
BENCHMARK(copyOfTheFlash)->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
