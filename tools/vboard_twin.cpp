#include "tools/vboard_twin.hpp"

#include <filesystem>
#include <fstream>

#include "image/bdr_locate.hpp"
#include "image/bdr_record.hpp"
#include "sim/acpi_twin.hpp"
#include "sim/event_log.hpp"

namespace vboard {

namespace fs = std::filesystem;
using vsim::ConfigError;
using vsim::Json;
using vq::u32;
using vq::u64;
using vq::u8;

namespace {

constexpr u64 smallestChip = 0x10000;
constexpr u64 largestChip = 0x80000000;

std::vector<u8> readDump(const std::string& path) {
    std::error_code error;
    if (!fs::is_regular_file(path, error)) throw ConfigError(path + ": not a file (expected a flash dump)");
    const u64 size = fs::file_size(path, error);
    if (error) throw ConfigError(path + ": cannot be read");
    if (size < smallestChip || size > largestChip || (size & (size - 1)) != 0)
        throw ConfigError(path + ": holds " + std::to_string(size) +
                          " bytes; a flash chip's size is a power of two from 64 KiB to 2 GiB");
    std::vector<u8> bytes(static_cast<std::size_t>(size));
    std::ifstream in(path, std::ios::binary);
    in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(size));
    if (!in) throw ConfigError(path + ": cannot be read");
    return bytes;
}

bool powerOfTwo(u64 v) { return v != 0 && (v & (v - 1)) == 0; }

// The flash service as the dump's descriptor record describes it, or as
// assumed where it has none.
void serviceFromRecord(Json& service, const std::vector<u8>& dump, const std::string& path,
                       std::vector<std::string>& notes) {
    const u32 size = static_cast<u32>(dump.size());
    const vq::FileBdrPlace place = vq::locateFileBdr(dump);
    std::optional<vq::BdrRecord> record;
    if (place.found != vq::BdrFound::none) record = vq::BdrRecord::at(std::span<const u8>(dump).subspan(place.record));
    if (!record) {
        const u32 block = 0x10000;
        service["romSize"] = vsim::hex(size, 8);
        service["romBiosSize"] = vsim::hex(size / 2, 8);
        service["blockSize"] = vsim::hex(block, 8);
        service["eraseBlockSize"] = vsim::hex(block, 8);
        notes.push_back(path + ": no descriptor record (\"$BDR\") in the dump, so the flash service's sizes, block size "
                        "and command byte are assumed: flash size " + vsim::hex(size, 8) + " (the file's), BIOS part " +
                        vsim::hex(size / 2, 8) + " (half), block size " + vsim::hex(block, 8) + ", command byte " +
                        (service.contains("commands") && !service["commands"].empty()
                             ? service["commands"][0].get<std::string>()
                             : std::string("0x91")) +
                        "; the utility will refuse images for this board until it has a record");
        return;
    }
    service["romSize"] = vsim::hex(record->romSize(), 8);
    service["romBiosSize"] = vsim::hex(record->biosSize(), 8);
    service["blockSize"] = vsim::hex(record->blockSize(), 8);
    service["commands"] = Json::array({vsim::hex(record->smiCommand(), 2)});
    notes.push_back(path + ": descriptor record at " + vsim::hex(place.record, 8) + ": flash size " +
                    vsim::hex(record->romSize(), 8) + ", BIOS part " + vsim::hex(record->biosSize(), 8) +
                    ", block size " + vsim::hex(record->blockSize(), 8) + ", command byte " +
                    vsim::hex(record->smiCommand(), 2));
    if (record->romSize() != size)
        notes.push_back(path + ": the record states a flash of " + vsim::hex(record->romSize(), 8) +
                        " bytes, the dump holds " + vsim::hex(size, 8) + "; the service reports the record's");
    const u32 block = record->blockSize();
    if (powerOfTwo(block) && block >= 256 && block <= size) {
        service["eraseBlockSize"] = vsim::hex(block, 8);
    } else {
        service["eraseBlockSize"] = vsim::hex(0x10000, 8);
        notes.push_back(path + ": the record's block size " + vsim::hex(block, 8) +
                        " is no chip's erase block; the chip erases 64 KiB blocks");
    }
}

void putFlash(vsim::BoardImage& image, const std::string& path, std::vector<std::string>& notes) {
    std::vector<u8> dump = readDump(path);
    Json& config = image.config;
    const std::size_t chips = std::max<std::size_t>(1, image.chips.size());
    config["chips"] = Json::array();
    for (std::size_t i = 0; i < chips; ++i)
        config["chips"].push_back({{"file", "flash" + std::to_string(i) + ".bin"}, {"size", dump.size()}});
    config["selectedChip"] = 0;
    if (!config.contains("flashService") || !config["flashService"].is_object()) config["flashService"] = Json::object();
    serviceFromRecord(config["flashService"], dump, path, notes);
    if (chips > 1) notes.push_back(path + ": each of the preset's " + std::to_string(chips) + " chips holds the dump");
    image.chips.assign(chips, std::move(dump));
}

void putAcpi(vsim::BoardImage& image, const std::string& folder, std::vector<std::string>& notes) {
    const std::vector<vsim::AcpiTableFile> tables = vsim::readAcpiTableFolder(folder);
    const vsim::TwinHardware hw = vsim::readTwinHardware(tables);
    Json acpi = Json::object();
    // Where the tables go stays the preset's; what they describe is theirs.
    if (image.config.contains("acpi") && image.config["acpi"].is_object())
        for (const char* kept : {"rsdpAddress", "tablesAddress", "dsdtPlacement", "timerStart", "pm1Enable"})
            if (image.config["acpi"].contains(kept)) acpi[kept] = image.config["acpi"][kept];
    acpi["tables"] = twinTablesFolder;
    if (!hw.s5SleepType) {
        acpi["s5SleepType"] = 7;
        notes.push_back(folder + ": no _S5_ package in the DSDT or an SSDT; the board powers off with sleep type 7");
    }
    image.config["acpi"] = acpi;
    image.config["smiPort"] = vsim::hex(hw.smiCommand, 4);
    std::string names;
    for (const vsim::AcpiTableFile& t : tables) names += (names.empty() ? "" : " ") + t.signature;
    notes.push_back(folder + ": tables " + names + "; SMI_CMD " + vsim::hex(hw.smiCommand, 2) + ", ACPI_ENABLE " +
                    vsim::hex(hw.acpiEnable, 2) + ", PM1a event " + vsim::hex(hw.pm1aEventBlock, 4) + ", PM1a control " +
                    vsim::hex(hw.pm1aControlBlock, 4) + ", PM timer " + vsim::hex(hw.timerBlock, 4) + " (" +
                    std::to_string(hw.timerBits) + " bits)" +
                    (hw.s5SleepType ? ", S5 sleep type " + std::to_string(*hw.s5SleepType) : std::string()));
}

}  // namespace

vsim::BoardImage twinImage(vsim::BoardImage base, const TwinSources& sources, std::vector<std::string>& notes) {
    if (!sources.flashDump.empty()) putFlash(base, sources.flashDump, notes);
    if (!sources.acpiFolder.empty()) putAcpi(base, sources.acpiFolder, notes);
    return base;
}

void copyTwinTables(const std::string& acpiFolder, const std::string& boardDirectory) {
    const fs::path target = fs::path(boardDirectory) / twinTablesFolder;
    fs::create_directories(target);
    // Exactly the files that were checked: every regular file of the folder.
    for (const vsim::AcpiTableFile& table : vsim::readAcpiTableFolder(acpiFolder))
        fs::copy_file(table.name, target / fs::path(table.name).filename(), fs::copy_options::overwrite_existing);
}

}  // namespace vboard
