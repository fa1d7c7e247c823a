// The image model over a 32 MiB kit image (eight 4 MiB volumes full of files
// that carry the checksum attribute, the record in the last one, a region
// table over all 32 MiB), each beside a memcmp of the same bytes in the same
// run; and the image record search over a crafted 16 MiB image beside a
// memcmp of that.
#include <benchmark/benchmark.h>

#include <cstring>

#include "image/bdr_locate.hpp"
#include "image/firmware_volume.hpp"
#include "image/region_checksums.hpp"
#include "kit/image_builder.hpp"
#include "kit/overlapping_volumes.hpp"
#include "sim/board_directory.hpp"

namespace {

constexpr vq::u32 imageBytes = 32u << 20;
constexpr vq::u32 volumeBytes = 4u << 20;

vkit::Flash benchFlash() {
    vkit::Flash flash{.size = imageBytes, .biosSize = imageBytes, .descriptor = std::nullopt};
    vkit::Bdr bdr;
    bdr.romSize = bdr.biosSize = imageBytes;
    bdr.regions = {{vkit::biosAddress(flash, 0), 0x10000, imageBytes / 0x10000}};
    for (vq::u32 v = 0; v < imageBytes / volumeBytes; ++v) {
        vkit::Volume volume{.length = volumeBytes, .blockSize = 0x10000};
        for (vq::u8 f = 0; f < 3; ++f) {
            vkit::Guid name = vkit::Guid::parse("BE4C0000-0000-4000-8000-000000000000");
            name.bytes[14] = static_cast<vq::u8>(v);
            name.bytes[15] = f;
            volume.files.push_back({.name = name, .type = vkit::fileTypeRaw, .checksummed = true,
                                    .body = vkit::filler(0x140000 - 0x100, v * 3 + f)});
        }
        if (v == imageBytes / volumeBytes - 1) volume.files.push_back(vkit::bdrFile(bdr));
        flash.volumes.push_back({v * volumeBytes, volume});
    }
    return flash;
}

const std::vector<vq::u8>& image() {
    static const std::vector<vq::u8> bytes = vkit::buildFlash(benchFlash());
    return bytes;
}

void bytesPerIteration(benchmark::State& state) {
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * imageBytes);
}

void memcmpOfTheImage(benchmark::State& state) {
    const std::vector<vq::u8> copy = image();
    for (auto _ : state) benchmark::DoNotOptimize(std::memcmp(image().data(), copy.data(), imageBytes));
    bytesPerIteration(state);
}
BENCHMARK(memcmpOfTheImage)->Unit(benchmark::kMillisecond);

void imageVolumesValid(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(vq::imageVolumesValid(image()));
    if (!vq::imageVolumesValid(image())) state.SkipWithError("the bench image does not pass");
    bytesPerIteration(state);
}
BENCHMARK(imageVolumesValid)->Unit(benchmark::kMillisecond);

void fileRecordSearch(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(vq::locateFileBdr(image()));
    if (vq::locateFileBdr(image()).found != vq::BdrFound::inBdrFile) state.SkipWithError("no record found");
    bytesPerIteration(state);
}
BENCHMARK(fileRecordSearch)->Unit(benchmark::kMillisecond);

void romRecordSearch(benchmark::State& state) {
    const auto board = vsim::boardFromImage({{{"chips", {{{"size", imageBytes}}}}}, {image()}});
    for (auto _ : state) benchmark::DoNotOptimize(vq::locateRomBdr(*board, imageBytes));
    if (vq::locateRomBdr(*board, imageBytes).found != vq::BdrFound::inBdrFile) state.SkipWithError("no record found");
    bytesPerIteration(state);
}
BENCHMARK(romRecordSearch)->Unit(benchmark::kMillisecond);

void regionChecksums(benchmark::State& state) {
    std::vector<vq::u8> copy = image();
    const std::size_t record = vq::locateFileBdr(copy).record;
    for (auto _ : state) benchmark::DoNotOptimize(vq::regionChecksums(copy, std::span<vq::u8>(copy).subspan(record)));
    bytesPerIteration(state);
}
BENCHMARK(regionChecksums)->Unit(benchmark::kMillisecond);

// A crafted image of 16 MiB: a volume header every 4 KiB and 8-byte files,
// every walk running to the end of the image and failing there.
constexpr vq::u32 craftedBytes = 16u << 20;

const std::vector<vq::u8>& crafted() {
    static const std::vector<vq::u8> bytes = vkit::overlappingVolumes(craftedBytes);
    return bytes;
}

void memcmpOfTheCraftedImage(benchmark::State& state) {
    const std::vector<vq::u8> copy = crafted();
    for (auto _ : state) benchmark::DoNotOptimize(std::memcmp(crafted().data(), copy.data(), craftedBytes));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * craftedBytes);
}
BENCHMARK(memcmpOfTheCraftedImage)->Unit(benchmark::kMillisecond);

void craftedRecordSearch(benchmark::State& state) {
    if (vq::locateFileBdr(crafted()).found != vq::BdrFound::none) state.SkipWithError("a record was found");
    for (auto _ : state) benchmark::DoNotOptimize(vq::locateFileBdr(crafted()));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * craftedBytes);
}
BENCHMARK(craftedRecordSearch)->Unit(benchmark::kMillisecond);

// One plain walk of the 2 Mi files, from the first volume's header to the
// end: what the search did for each of the 4096 candidates before it
// remembered its walks.
void craftedSingleWalk(benchmark::State& state) {
    if (vq::volumeFilesValid(crafted())) state.SkipWithError("the walk does not fail");
    for (auto _ : state) benchmark::DoNotOptimize(vq::volumeFilesValid(crafted()));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * craftedBytes);
}
BENCHMARK(craftedSingleWalk)->Unit(benchmark::kMillisecond);

// Valid volumes packed inside each other's headers: one every 64 bytes, each
// header summing 64 KiB, over 16 MiB.
const std::vector<vq::u8>& packed() {
    static const std::vector<vq::u8> bytes = vkit::packedVolumes(craftedBytes);
    return bytes;
}

void packedRecordSearch(benchmark::State& state) {
    if (vq::locateFileBdr(packed()).found != vq::BdrFound::none) state.SkipWithError("a record was found");
    for (auto _ : state) benchmark::DoNotOptimize(vq::locateFileBdr(packed()));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * craftedBytes);
}
BENCHMARK(packedRecordSearch)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
