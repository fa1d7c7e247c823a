/*
 * Builds a board directory that twins a real board. The chosen preset is built in memory, the
 * chips and flash service are replaced from a chip dump, and the ACPI settings are replaced from a
 * folder of tables. Everything is read and checked first; only then does createBoard write, after
 * which the tables are copied and the board is opened as the programs open it. A failure after
 * createBoard removes exactly what this call added. The notes returned describe each value taken
 * from the inputs and each value assumed.
 */
#include "tools/vboard_twin.hpp"

#include <filesystem>
#include <fstream>

#include "image/bdr_locate.hpp"
#include "image/bdr_record.hpp"
#include "sim/acpi_twin.hpp"
#include "sim/board_directory.hpp"
#include "sim/board_lock.hpp"
#include "sim/event_log.hpp"
#include "sim/flash_service_config.hpp"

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
    // The size must be a power of two from 64 KiB to 2 GiB. For example, 0x800000 passes, while
    // 0x300000 fails because 0x300000 & 0x2FFFFF is 0x200000, not zero.
    if (size < smallestChip || size > largestChip || (size & (size - 1)) != 0)
        throw ConfigError(path + ": holds " + std::to_string(size) +
                          " bytes; a flash chip's size is a power of two from 64 KiB to 2 GiB");
    std::vector<u8> bytes(static_cast<std::size_t>(size));
    std::ifstream in(path, std::ios::binary);
    in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(size));
    if (!in) throw ConfigError(path + ": cannot be read");
    return bytes;
}

// The first command byte the preset's service serves on, or the service's own default.
u64 presetCommand(const Json& service) {
    // The service's own default command is kept unless the preset lists commands; in that case the
    // first entry is read through parseNumber.
    u64 command = vsim::FlashServiceConfig{}.commands.front();
    const Json& commands = service.value("commands", Json::array());
    if (commands.is_array() && !commands.empty()) vsim::parseNumber(commands[0], command);
    return command;
}

bool powerOfTwo(u64 v) { return v != 0 && (v & (v - 1)) == 0; }

// The flash service as the dump's descriptor record describes it, or as
// assumed where it has none.
void serviceFromRecord(Json& service, const std::vector<u8>& dump, const std::string& path,
                       std::vector<std::string>& notes) {
    // Dumps are at most 2 GiB (0x80000000), so the size fits in 32 bits.
    const u32 size = static_cast<u32>(dump.size());
    const vq::FileBdrPlace place = vq::locateFileBdr(dump);
    std::optional<vq::BdrRecord> record;
    if (place.found != vq::BdrFound::none) record = vq::BdrRecord::at(std::span<const u8>(dump).subspan(place.record));
    // Without a record, the ROM size is the dump's size, the BIOS part is half of it, and blocks
    // are 64 KiB. The commands entry is left as the preset had it, which is why the note reports
    // presetCommand.
    if (!record) {
        const u32 block = 0x10000;
        service["romSize"] = vsim::hex(size, 8);
        service["romBiosSize"] = vsim::hex(size / 2, 8);
        service["blockSize"] = vsim::hex(block, 8);
        service["eraseBlockSize"] = vsim::hex(block, 8);
        notes.push_back(path + ": no descriptor record (\"$BDR\") in the dump, so the flash service's sizes, block size "
                        "and command byte are assumed: flash size " + vsim::hex(size, 8) + " (the file's), BIOS part " +
                        vsim::hex(size / 2, 8) + " (half), block size " + vsim::hex(block, 8) + ", command byte " +
                        vsim::hex(presetCommand(service), 2) +
                        "; the utility will refuse images for this board until it has a record");
        return;
    }
    service["romSize"] = vsim::hex(record->romSize(), 8);
    service["romBiosSize"] = vsim::hex(record->biosSize(), 8);
    service["blockSize"] = vsim::hex(record->blockSize(), 8);
    // A record replaces the preset's whole command list with its single SMI command byte.
    service["commands"] = Json::array({vsim::hex(record->smiCommand(), 2)});
    notes.push_back(path + ": descriptor record at " + vsim::hex(place.record, 8) + ": flash size " +
                    vsim::hex(record->romSize(), 8) + ", BIOS part " + vsim::hex(record->biosSize(), 8) +
                    ", block size " + vsim::hex(record->blockSize(), 8) + ", command byte " +
                    vsim::hex(record->smiCommand(), 2));
    if (record->romSize() != size)
        notes.push_back(path + ": the record states a flash of " + vsim::hex(record->romSize(), 8) +
                        " bytes, the dump holds " + vsim::hex(size, 8) + "; the service reports the record's");
    const u32 block = record->blockSize();
    // The erase block is the record's block only if that block is a power of two of at least 256
    // bytes and no larger than the dump. For example, 0x1000 in an 8 MiB dump is kept, while
    // 0x3000 falls back to 0x10000.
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
    // The preset's chip count is kept, with at least one chip. Each chip is named flashN.bin and
    // has the dump's size, and the first chip is selected.
    const std::size_t chips = std::max<std::size_t>(1, image.chips.size());
    config["chips"] = Json::array();
    for (std::size_t i = 0; i < chips; ++i)
        config["chips"].push_back({{"file", "flash" + std::to_string(i) + ".bin"}, {"size", dump.size()}});
    config["selectedChip"] = 0;
    // A missing or non-object flashService is replaced by an empty object, so serviceFromRecord
    // can write its fields into it.
    if (!config.contains("flashService") || !config["flashService"].is_object()) config["flashService"] = Json::object();
    serviceFromRecord(config["flashService"], dump, path, notes);
    if (chips > 1) notes.push_back(path + ": each of the preset's " + std::to_string(chips) + " chips holds the dump");
    // assign copies the dump into every chip, so the chips start equal but do not share storage.
    image.chips.assign(chips, std::move(dump));
}

void putAcpi(vsim::BoardImage& image, const std::string& folder, const std::vector<vsim::AcpiTableFile>& tables,
             std::vector<std::string>& notes) {
    const vsim::TwinHardware hw = vsim::readTwinHardware(tables);
    Json acpi = Json::object();
    // Where the tables go stays the preset's; what they describe is theirs.
    if (image.config.contains("acpi") && image.config["acpi"].is_object())
        for (const char* kept : {"rsdpAddress", "tablesAddress", "dsdtPlacement", "timerStart", "pm1Enable"})
            if (image.config["acpi"].contains(kept)) acpi[kept] = image.config["acpi"][kept];
    // The tables are referred to by the folder name, which makeTwinBoard writes into the board
    // directory.
    acpi["tables"] = twinTablesFolder;
    // When the tables give no S5 sleep type, 7 is used, and a note records that it was assumed.
    if (!hw.s5SleepType) {
        acpi["s5SleepType"] = 7;
        notes.push_back(folder + ": no _S5_ package in the DSDT or an SSDT; the board powers off with sleep type 7");
    }
    image.config["acpi"] = acpi;
    // The SMI port comes from the tables and overrides the preset's port.
    image.config["smiPort"] = vsim::hex(hw.smiCommand, 4);
    std::string names;
    for (const vsim::AcpiTableFile& t : tables) names += (names.empty() ? "" : " ") + t.signature;
    const vsim::PmRegisterSettings& r = hw.registers;
    notes.push_back(folder + ": tables " + names + "; SMI_CMD " + vsim::hex(hw.smiCommand, 2) + ", ACPI_ENABLE " +
                    vsim::hex(r.acpiEnable, 2) + ", PM1a event " + vsim::hex(r.pm1aEventBlock, 4) + ", PM1a control " +
                    vsim::hex(r.pm1aControlBlock, 4) + ", PM timer " + vsim::hex(r.timerBlock, 4) + " (" +
                    std::to_string(r.timerBits) + " bits)" +
                    (hw.s5SleepType ? ", S5 sleep type " + std::to_string(*hw.s5SleepType) : std::string()));
}

// Writes the tables as they were read and checked, under their own file names.
void writeTables(const std::vector<vsim::AcpiTableFile>& tables, const fs::path& target) {
    fs::create_directory(target);
    for (const vsim::AcpiTableFile& table : tables) {
        // filename() strips any directories from the table's name, so every file is written
        // directly into the target folder.
        std::ofstream out(target / fs::path(table.name).filename(), std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(table.bytes.data()), static_cast<std::streamsize>(table.bytes.size()));
        if (!out) throw ConfigError((target / fs::path(table.name).filename()).string() + ": cannot be written");
    }
}

}  // namespace

std::vector<std::string> makeTwinBoard(const std::string& directory, const vsim::Preset& preset,
                                       const TwinSources& sources) {
    // Everything is read and checked before the directory is touched.
    std::vector<std::string> notes;
    // The preset, the dump and the tables are all combined in memory here; the directory is not
    // touched until createBoard.
    vsim::BoardImage image = preset.build();
    if (!sources.flashDump.empty()) putFlash(image, sources.flashDump, notes);
    std::vector<vsim::AcpiTableFile> tables;
    if (!sources.acpiFolder.empty()) {
        tables = vsim::readAcpiTableFolder(sources.acpiFolder);
        putAcpi(image, sources.acpiFolder, tables, notes);
    }
    const fs::path dir(directory);
    std::error_code error;
    // An existing acpi folder is refused before anything is written, because the cleanup below
    // would remove it along with the twin's own tables.
    if (!tables.empty() && fs::exists(dir / twinTablesFolder, error))
        throw ConfigError(directory + ": already holds a folder '" + twinTablesFolder +
                          "'; a twin's tables go into a new one");
    // These two checks decide what the cleanup may remove: the whole directory only if this call
    // created it, and the lock file only if it was not there before.
    const bool existed = fs::exists(dir, error);
    const bool lockExisted = fs::exists(dir / vsim::boardLockFile, error);

    // The built image is handed to createBoard as a preset whose build step simply returns that
    // image.
    const vsim::Preset made{preset.name, preset.summary, [&image] { return image; }};
    vsim::createBoard(directory, made);
    try {
        if (!tables.empty()) writeTables(tables, dir / twinTablesFolder);
        vsim::openBoard(directory);  // the twin must open as the programs will open it
    } catch (...) {
        // No half-made board is left behind: what this wrote goes again.
        if (!existed) {
            // In a directory that already existed, only the files this call wrote are removed:
            // board.json, each chip file and the tables folder. The caught exception is then
            // thrown on.
            fs::remove_all(dir, error);
        } else {
            fs::remove(dir / "board.json", error);
            for (const Json& chip : image.config["chips"]) fs::remove(dir / chip["file"].get<std::string>(), error);
            fs::remove_all(dir / twinTablesFolder, error);
            if (!lockExisted) fs::remove(dir / vsim::boardLockFile, error);
        }
        throw;
    }
    return notes;
}

}  // namespace vboard
