// Writes the seed inputs of each fuzz target, made by the kit:
// fuzz_seeds CORPUS_DIRECTORY (the targets' subdirectories are created).
#include <array>
#include <filesystem>
#include <initializer_list>
#include <fstream>
#include <iostream>

#include "kit/carry_flash.hpp"
#include "kit/default_board.hpp"
#include "kit/update_images.hpp"
#include "kit/variable_store_writer.hpp"
#include "sim/presets.hpp"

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

// A 24 KiB flash with a descriptor below a 12 KiB BIOS part: ME and GbE
// regions of 4 KiB each, one volume with the records and a checked code
// file, so that a (flash, image) pair fits one input.
vkit::Flash pairFlash() {
    vkit::Flash flash{.size = 0x6000, .biosSize = 0x3000};
    flash.descriptor = vkit::Descriptor{.bios = {0x3000, 0x5FFF}, .me = {0x1000, 0x1FFF}, .gbe = {0x2000, 0x2FFF}};
    vkit::Bdr bdr;
    bdr.romSize = flash.size;
    bdr.biosSize = flash.biosSize;
    bdr.blockSize = 0x1000;
    flash.volumes = {
        {0, {.length = 0x3000, .blockSize = 0x1000,
             .files = {vkit::fidFile({}), vkit::bdrFile(bdr),
                       {.name = vkit::mainCodeFileName, .type = vkit::fileTypeRaw, .checksummed = true,
                        .body = vkit::filler(0x2000, 6)}}}},
    };
    return flash;
}

// A (flash, image) input: byte 0 options (for image_accept bit 0 is \NoId,
// for carry_over the bits of fuzz/carry_over_inputs.hpp), bytes 1-2 the
// flash's length, the flash, the image.
Bytes pair(vq::u8 options, const Bytes& flash, const Bytes& image) {
    Bytes data{options, static_cast<vq::u8>(flash.size()), static_cast<vq::u8>(flash.size() >> 8)};
    data.insert(data.end(), flash.begin(), flash.end());
    data.insert(data.end(), image.begin(), image.end());
    return data;
}

void writePairs(const fs::path& directory) {
    const Bytes flash = vkit::buildFlash(pairFlash());
    const auto update = [&](vkit::UpdateChanges changes) {
        changes.changedBlocks = 1;
        changes.blockSize = 0x1000;
        return vkit::updateImage(flash, changes);
    };
    write(directory, "next-release", pair(0, flash, update({})));
    write(directory, "bios-part-only", pair(0, flash, update({.biosOnly = true})));
    write(directory, "other-board", pair(0, flash, update({.biosId = "VQOTH001"})));
    write(directory, "dated-board", pair(0, update({.biosId = "3K57TW2P"}), update({.biosId = "3K57TW2P", .date = vkit::Date{2012, 1, 12}})));
    write(directory, "record-version-above", pair(0, flash, update({.recordVersion = 0x0101})));
    write(directory, "policy-00-version-10", pair(0, flash, update({.policy = 0x00, .fptVersion = 10})));
    write(directory, "bios-region-at-0", pair(0, update({.biosRegionBase = 0}), update({})));
    write(directory, "flash-without-descriptor", pair(0, update({.withoutDescriptor = true}), update({.biosOnly = true})));
    write(directory, "noid-other-flash-size", pair(1, flash, update({.biosId = "VQOTH001", .statedRomSize = 0x10000})));
}

// A region table as the block-table firmware fills the program's buffer,
// behind the region-table target's option byte: {start, length, type} each.
Bytes regionTable(vq::u8 options, std::initializer_list<std::array<vq::u32, 3>> regions, int extraCount = 0) {
    Bytes data{options};
    Bytes table(16, 0);
    table[0] = 0x00;
    table[2] = 0x01;  // the buffer's size, 0x10000
    table[5] = 1;     // valid
    const int count = static_cast<int>(regions.size()) + extraCount;
    table[6] = static_cast<vq::u8>(count);
    table[7] = static_cast<vq::u8>(count >> 8);
    for (const auto& r : regions) {
        for (const vq::u32 field : {r[0], r[1]})
            for (int i = 0; i < 4; ++i) table.push_back(static_cast<vq::u8>(field >> (8 * i)));
        table.push_back(static_cast<vq::u8>(r[2]));
    }
    data.insert(data.end(), table.begin(), table.end());
    return data;
}

void writeRegionTables(const fs::path& directory) {
    // The block-table preset's layout on the target's 64 KiB chip.
    const auto layout = {std::array<vq::u32, 3>{0, 0x4000, 127}, {0x4000, 0x2000, 1}, {0x6000, 0x8000, 2}, {0xE000, 0x2000, 3}};
    write(directory, "preset-layout", regionTable(0, layout));
    write(directory, "preset-layout-save", regionTable(0x10, layout));
    write(directory, "read-fails", regionTable(0x01, layout));
    write(directory, "status-unwritten", regionTable(0x02, layout));
    write(directory, "empty-entries", regionTable(0, {{0, 0x4000, 127}, {0x4000, 0, 1}, {0x4000, 0xC000, 2}}));
    write(directory, "count-beyond-entries", regionTable(0, {{0, 0x4000, 127}, {0x4000, 0xC000, 1}}, 3));
    write(directory, "into-kept-region", regionTable(0, {{0, 0x8000, 127}, {0x2000, 0xE000, 1}}));
}

// The start of a chip holding a variable store: the default board's store
// volume, and OVMF's (when the package is installed), cut to what a fuzz
// input holds.
void writeVariableStores(const fs::path& directory) {
    write(directory, "default-board", vkit::buildVolume(vkit::variableVolume(vkit::boardVariables())).bytes);
    write(directory, "new-release", vkit::buildVolume(vkit::variableVolume(vkit::boardVariables(1))).bytes);
    for (const char* name : {"OVMF_VARS.fd", "OVMF_VARS.ms.fd"}) {
        std::ifstream in(fs::path("/usr/share/OVMF") / name, std::ios::binary);
        if (!in) continue;
        Bytes bytes(0x10000);
        in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        bytes.resize(static_cast<std::size_t>(in.gcount()));
        write(directory, std::string("ovmf-") + name, bytes);
    }
}

// Every preset's board.json, with its chips made small.
void writeBoardJsons(const fs::path& directory) {
    for (const vsim::Preset& preset : vsim::presets()) {
        vsim::Json config = preset.build().config;
        for (vsim::Json& chip : config["chips"]) chip["size"] = 0x10000;
        if (config.contains("flashService")) {
            config["flashService"].erase("romSize");
            config["flashService"].erase("romBiosSize");
        }
        const std::string text = config.dump(1);
        write(directory, preset.name, Bytes(text.begin(), text.end()));
    }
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
    writePairs(corpus / "image_accept");
    // Through the service, into a whole image; from the window, into a BIOS part that the image holds alone.
    const Bytes carryFlash = vkit::buildCarryFlash(vkit::carryFlashParts());
    write(corpus / "carry_over", "whole-image-via-service", pair(0x01, carryFlash, vkit::buildCarryFlash(vkit::carryImageParts())));
    write(corpus / "carry_over", "bios-image-from-window", pair(0x00, carryFlash, vkit::buildCarryBios(vkit::carryImageParts())));
    writeRegionTables(corpus / "region_table");
    writeVariableStores(corpus / "variable_store");
    writeBoardJsons(corpus / "board_json");
    return 0;
}
