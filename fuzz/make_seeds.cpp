// Writes the seed inputs of each fuzz target, made by the kit:
// fuzz_seeds CORPUS_DIRECTORY (the targets' subdirectories are created).
#include <filesystem>
#include <fstream>
#include <iostream>

#include "kit/default_board.hpp"

namespace {

namespace fs = std::filesystem;
using vkit::Bytes;

void write(const fs::path& directory, const std::string& name, const Bytes& bytes) {
    fs::create_directories(directory);
    std::ofstream(directory / name, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

vkit::File file(vq::u8 index, bool checksummed, std::size_t size) {
    vkit::Guid name = vkit::Guid::parse("F0220000-0000-4000-8000-000000000000");
    name.bytes[15] = index;
    return {.name = name, .type = vkit::fileTypeRaw, .checksummed = checksummed, .body = vkit::filler(size, index)};
}

// A small flash: one volume of plain and checked files, one with the
// records, all in 16 KiB so that the fuzzer mutates structure, not filler.
vkit::Flash smallFlash() {
    vkit::Flash flash{.size = 0x4000, .biosSize = 0x4000, .descriptor = std::nullopt};
    vkit::Bdr bdr;
    bdr.romSize = bdr.biosSize = 0x4000;
    bdr.regions = {{vkit::biosAddress(flash, 0), 0x100, 0x10}, {vkit::biosAddress(flash, 0x2000), 0x1000, 2}};
    bdr.carries = {{"imd$", 0x20, vkit::dmiFileName}};
    flash.volumes = {
        {0, {.length = 0x1000, .blockSize = 0x100, .files = {file(1, true, 40), file(2, false, 13), file(3, true, 0)}}},
        {0x1000, {.length = 0x1000, .blockSize = 0x100, .fileSystem = vkit::ffs3FileSystem, .files = {file(4, true, 200)}}},
        {0x2000, {.length = 0x2000, .blockSize = 0x100,
                  .files = {vkit::sectionFile(vkit::dmiFileName, Bytes(0x20, 0x44)), vkit::fidFile({}), vkit::bdrFile(bdr)},
                  .topFile = vkit::rawFile(vkit::volumeTopFileName, Bytes(0x18, 0x90))}},
    };
    return flash;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: fuzz_seeds CORPUS_DIRECTORY\n";
        return 2;
    }
    const fs::path corpus = argv[1];
    const Bytes flash = vkit::buildFlash(smallFlash());
    const auto part = [&](std::size_t offset, std::size_t size) {
        return Bytes(flash.begin() + static_cast<long>(offset), flash.begin() + static_cast<long>(offset + size));
    };
    write(corpus / "volume_walk", "checked-files", part(0, 0x1000));
    write(corpus / "volume_walk", "ffs3", part(0x1000, 0x1000));
    write(corpus / "volume_walk", "records", part(0x2000, 0x2000));
    write(corpus / "image_scan", "small-flash", flash);
    write(corpus / "image_scan", "volume-16-bytes-in", [&] {
        Bytes shifted(16, 0xFF);
        shifted.insert(shifted.end(), flash.begin(), flash.begin() + 0x1000);
        return shifted;
    }());
    write(corpus / "file_bdr", "small-flash", flash);
    write(corpus / "file_bdr", "record-volume", part(0x2000, 0x2000));
    write(corpus / "region_checksums", "small-flash", flash);
    write(corpus / "region_checksums", "record-volume", part(0x2000, 0x2000));
    return 0;
}
