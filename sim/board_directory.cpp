#include "sim/board_directory.hpp"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <sstream>

#include "sim/board_lock.hpp"
#include "sim/byte_text.hpp"
#include "sim/devices.hpp"

namespace vsim {

namespace fs = std::filesystem;

namespace {

// What a run leaves beside the board, besides the flash it changed.
constexpr const char* runRecordFiles[] = {"screen.txt", "screen.attr", "run.json", "events.jsonl"};

std::vector<u8> readWhole(const fs::path& path) {
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in) throw ConfigError(path.string() + ": cannot be read");
    std::vector<u8> bytes(static_cast<std::size_t>(in.tellg()));
    in.seekg(0);
    in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!in) throw ConfigError(path.string() + ": cannot be read");
    return bytes;
}

// Writes through a temporary file and a rename, so that a board is never
// left with half a flash file; the temporary file goes again on every way
// out that does not rename it (a full disk, a failed close or rename).
void writeWhole(const fs::path& path, std::string_view bytes) {
    const fs::path temporary = path.string() + ".new";
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    if (!out.is_open()) throw ConfigError(path.string() + ": cannot be written");  // nothing made to remove
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.close();  // the last bytes reach the disk here, and may not fit
    std::error_code error;
    if (out) fs::rename(temporary, path, error);
    if (out && !error) return;
    std::error_code ignored;
    fs::remove(temporary, ignored);
    throw ConfigError(path.string() + ": cannot be written" + (error ? ": " + error.message() : ""));
}

void writeWhole(const fs::path& path, const std::vector<u8>& bytes) {
    writeWhole(path, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

std::unique_ptr<VirtualBoard> assemble(BoardConfig config, std::vector<Chip> chips) {
    auto board = std::make_unique<VirtualBoard>(std::move(config), std::move(chips));
    try {
        installDevices(*board);
    } catch (const ConfigError&) {
        refuseMisspeltKeys(board->config());
        throw;
    }
    // Only now has every device asked for its keys.
    refuseUnknownKeys(board->config());
    return board;
}

}  // namespace

std::unique_ptr<VirtualBoard> openBoard(const std::string& directory) {
    const fs::path dir(directory);
    if (!fs::is_directory(dir)) throw ConfigError(directory + ": no such board directory");
    const fs::path file = dir / "board.json";
    if (!fs::is_regular_file(file)) throw ConfigError(file.string() + ": missing");
    const std::vector<u8> bytes = readWhole(file);
    Json document = parseJsonText(std::string(bytes.begin(), bytes.end()), file.string());
    if (!document.is_object()) throw ConfigError(file.string() + ": expected a JSON object");
    BoardConfig config = parseBoardConfig(std::move(document), file.string());

    std::vector<Chip> chips;
    for (std::size_t i = 0; i < config.chips.size(); ++i) {
        const ChipConfig& c = config.chips[i];
        const fs::path path = dir / c.file;
        if (!fs::is_regular_file(path))
            throw ConfigError(path.string() + ": missing (board.json key 'chips[" + std::to_string(i) + "].file')");
        Chip chip{c.file, readWhole(path), false};
        if (chip.bytes.size() != c.size)
            throw ConfigError(path.string() + ": holds " + std::to_string(chip.bytes.size()) +
                              " bytes, but board.json key 'chips[" + std::to_string(i) + "].size' says " +
                              std::to_string(c.size));
        chips.push_back(std::move(chip));
    }
    return assemble(std::move(config), std::move(chips));
}

std::unique_ptr<VirtualBoard> boardFromImage(const BoardImage& image) {
    BoardConfig config = parseBoardConfig(image.config, "board.json");
    std::vector<Chip> chips;
    for (std::size_t i = 0; i < config.chips.size(); ++i) {
        if (i >= image.chips.size() || image.chips[i].size() != config.chips[i].size)
            throw ConfigError("board.json: key 'chips[" + std::to_string(i) + "].size' does not match the chip contents");
        chips.push_back({config.chips[i].file, image.chips[i], false});
    }
    return assemble(std::move(config), std::move(chips));
}

namespace {

bool emptyButForItsLock(const fs::path& dir) {
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(dir, error))
        if (entry.path().filename() != boardLockFile) return false;
    return !error;
}

}  // namespace

void createBoard(const std::string& directory, const Preset& preset) {
    const fs::path dir(directory);
    std::error_code error;
    if (fs::exists(dir, error) && !fs::is_directory(dir, error))
        throw ConfigError(directory + ": is a file, not a directory; name a new or empty directory for the board");
    // A board that a run holds is busy before it is anything else.
    std::optional<BoardLock> lock;
    if (fs::exists(dir / boardLockFile, error)) lock.emplace(directory);
    if (fs::exists(dir / "board.json")) throw ConfigError(directory + ": already holds a board");
    if (fs::is_directory(dir, error) && !emptyButForItsLock(dir))
        throw ConfigError(directory + ": is not empty; name a new or empty directory for the board");
    fs::create_directories(dir, error);
    if (error) throw ConfigError(directory + ": cannot be made: " + error.message());
    if (!lock) lock.emplace(directory);
    if (fs::exists(dir / "board.json")) throw ConfigError(directory + ": already holds a board");
    const BoardImage image = preset.build();
    // Validate before anything is written.
    const BoardConfig config = parseBoardConfig(image.config, "board.json");
    for (std::size_t i = 0; i < config.chips.size(); ++i) writeWhole(dir / config.chips[i].file, image.chips.at(i));
    writeWhole(dir / "board.json", image.config.dump(2) + "\n");
}

void clearRunRecord(const std::string& directory) {
    for (const char* name : runRecordFiles) {
        const fs::path path = fs::path(directory) / name;
        std::error_code error;
        fs::remove(path, error);
        if (error) throw ConfigError(path.string() + ": the previous run's record cannot be removed: " + error.message());
    }
}

namespace {
// Where an interrupted run stopped: its last access before the end, and
// the last flash request it made (what the flash was going through).
Json stoppedAt(const EventLog& log) {
    Json at = Json::object();
    const std::vector<Json>& events = log.entries();
    for (auto it = events.rbegin(); it != events.rend(); ++it) {
        if ((*it)["kind"] == "end") continue;
        if (!at.contains("lastEvent")) at["lastEvent"] = *it;
        if ((*it)["kind"] == "flash-request") {
            at["lastFlashRequest"] = *it;
            break;
        }
    }
    return at;
}
}  // namespace

void saveRun(VirtualBoard& board, const std::string& directory, const RunResult& result,
             const std::vector<std::string>& arguments) {
    const fs::path dir(directory);
    // Whatever happens below, no earlier run's record stays to pass for this one's.
    clearRunRecord(directory);

    // The flash is the board's state: it is kept even when the record cannot be made.
    // Which chips the run changed, for the record: on a board with two, the
    // user sees at once whether the BACKUP BIOS was written too.
    Json chips = Json::array();
    for (const Chip& chip : board.chips()) chips.push_back({{"file", chip.file}, {"changed", chip.changed}});
    for (Chip& chip : board.chips()) {
        if (!chip.changed) continue;
        writeWhole(dir / chip.file, chip.bytes);
        chip.changed = false;
    }
    if (board.selectedChip() != board.config().selectedChip) {
        Json document = board.config().document;
        document["selectedChip"] = board.selectedChip();
        writeWhole(dir / "board.json", document.dump(2) + "\n");
    }

    // The whole record is made before any of it is written, so a record that
    // cannot be made leaves none at all rather than a screen without its run.
    Json run = {
        {"outcome", outcomeName(result.outcome)},
        {"arguments", byteTexts(arguments)},
        {"cursor", {{"row", board.cursorRow()}, {"column", board.cursorColumn()}, {"shape", board.cursorShape()}}},
        {"virtualTimeNs", board.now()},
        {"selectedChip", board.selectedChip()},
        {"chips", chips},
        {"faults", board.faults()},
        {"counters", board.counters()},
    };
    if (result.outcome == Outcome::exit) run["exitCode"] = result.exitCode;
    if (result.outcome == Outcome::interrupted) run["stoppedAt"] = stoppedAt(board.log());
    const std::string runText = run.dump(2) + "\n";
    std::ostringstream events;
    board.log().writeLines(events);
    const std::string eventText = events.str();

    // run.json last: where it is, the rest of the record is this run's too.
    writeWhole(dir / "screen.txt", screenText(board.screen()));
    writeWhole(dir / "screen.attr", screenAttributes(board.screen()));
    writeWhole(dir / "events.jsonl", eventText);
    writeWhole(dir / "run.json", runText);
}

std::string boardDirectoryFromEnvironment() {
    if (const char* named = std::getenv("VELQUARD_BOARD"); named != nullptr && *named != '\0') return named;
    fs::path state;
    if (const char* xdg = std::getenv("XDG_STATE_HOME"); xdg != nullptr && *xdg == '/') {
        state = xdg;
    } else if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') {
        state = fs::path(home) / ".local" / "state";
    } else {
        throw ConfigError("VELQUARD_BOARD is not set and there is no HOME for the default board");
    }
    const fs::path dir = state / "velquard" / "board";
    if (!fs::exists(dir / "board.json")) {
        createBoard(dir.string(), *findPreset(defaultPresetName));
        // Said once, when it happens: a user who never made a board learns where this one is.
        std::cerr << "the default virtual board was made in " << dir.string() << '\n';
    }
    return dir.string();
}

}  // namespace vsim
