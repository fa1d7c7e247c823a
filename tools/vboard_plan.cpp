/*
 * Dry-runs a flash update program on throwaway copies of a board directory and an image, then
 * reports what the run would do to the flash. makePlan copies the board, leaving out the last
 * run's record files, and the image into a scratch directory. It forks the program with
 * VELQUARD_BOARD pointing at the copy, then reads back the run.json, screen.txt and events.jsonl
 * the run leaves there. readEvents groups erases, writes and read-backs by chip, and readChanges
 * compares each chip file after the run with the image or with its bytes from before. planJson and
 * planText render the resulting Plan, and planStatus gives the verdict.
 */
#include "tools/vboard_plan.hpp"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "sim/event_log.hpp"
#include "sim/virtual_board.hpp"

namespace vboard {

namespace fs = std::filesystem;
using vsim::ConfigError;
using vsim::Json;
using vsim::u64;
using vsim::u8;

namespace {

// Record files a run leaves in the board directory; copyBoard skips them so that makePlan, which
// reads them back, cannot mistake an earlier run's record for this one.
constexpr const char* runRecord[] = {"screen.txt", "screen.attr", "run.json", "events.jsonl"};
// Substring markers searched on each screen row: completionLine sets plan.completed.
constexpr const char* completionLine = "*** SPI Flash BIOS Update is Completed ***";
// Seeing this row sets plan.accepted, meaning the program got as far as programming.
constexpr const char* programmingLine = "Prepare to program MAIN BIOS";

// A scratch directory that goes away with the plan.
class Scratch {
public:
    // mkdtemp rewrites the XXXXXX in the string's own buffer, so pattern holds the created name
    // afterwards.
    Scratch() {
        std::string pattern = (fs::temp_directory_path() / "vboard-plan-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) throw ConfigError("cannot make a scratch directory: " + std::string(std::strerror(errno)));
        path_ = pattern;
    }
    // The error_code overload keeps the destructor from throwing, including while a ConfigError
    // from makePlan unwinds through it.
    ~Scratch() {
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    // Copying is deleted so that only one object removes the directory.
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

// The board as it is, without the last run's record.
void copyBoard(const fs::path& from, const fs::path& to) {
    std::error_code error;
    if (!fs::is_directory(from, error)) throw ConfigError(from.string() + ": no such board directory");
    if (!fs::is_regular_file(from / "board.json", error)) throw ConfigError((from / "board.json").string() + ": missing");
    // With the error_code overload, a directory that cannot be opened gives an empty loop and
    // leaves error set for the check after it.
    for (const fs::directory_entry& entry : fs::directory_iterator(from, error)) {
        const std::string name = entry.path().filename().string();
        if (std::find(std::begin(runRecord), std::end(runRecord), name) != std::end(runRecord)) continue;
        // recursive also copies subdirectories; the copy reuses error, so a failure is caught on
        // the next line.
        fs::copy(entry.path(), to / name, fs::copy_options::recursive, error);
        if (error) throw ConfigError(entry.path().string() + ": cannot be copied: " + error.message());
    }
    if (error) throw ConfigError(from.string() + ": cannot be read: " + error.message());
}

// A missing or unreadable file yields an empty string, which the JSON parses in makePlan then
// reject as not an object.
std::string readText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// A missing file yields an empty vector.
std::vector<u8> readBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Runs the program on the scratch board with no terminal; answers its process status.
int runProgram(const fs::path& board, const std::string& program, const std::vector<std::string>& arguments,
               const fs::path& folder, const fs::path& errors) {
    // argv points into words, which is not changed afterwards, so the pointers stay valid up to
    // execv.
    std::vector<std::string> words{program};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    const pid_t child = fork();
    if (child < 0) throw ConfigError("cannot start " + program + ": " + std::strerror(errno));
    if (child == 0) {
        // Runs only in the child, so the parent's environment keeps its value.
        setenv("VELQUARD_BOARD", board.c_str(), 1);
        // Exit status 127 marks any failure to start; the parent turns it into a ConfigError.
        if (chdir(folder.c_str()) != 0) _exit(127);
        // stdin and stdout go to /dev/null and stderr to the errors file, truncated, so makePlan
        // can quote it on a board error.
        const int none = open("/dev/null", O_RDWR);
        const int err = open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (none >= 0) {
            dup2(none, STDIN_FILENO);
            dup2(none, STDOUT_FILENO);
        }
        if (err >= 0) dup2(err, STDERR_FILENO);
        // execv does not search PATH, so program must be a path; makePlan passes it made absolute
        // because the chdir above would change what a relative one means.
        execv(argv[0], argv.data());
        // _exit skips atexit handlers and stdio buffers inherited from the parent.
        _exit(127);
    }
    int status = 0;
    // Retries when a signal interrupts the wait; any other failure throws.
    while (waitpid(child, &status, 0) < 0)
        if (errno != EINTR) throw ConfigError("cannot wait for " + program);
    // A program that itself exits with 127 is reported as not startable too.
    if (WIFEXITED(status) && WEXITSTATUS(status) == 127)
        throw ConfigError("cannot start " + program + " (use --program to name velquard or velquard62)");
    // A signal death maps to 128 plus the signal number, e.g. SIGKILL (9) gives 137.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

u64 number(const Json& value) {
    u64 out = 0;
    vsim::parseNumber(value, out);
    return out;
}

// Drops leading spaces only; a row of spaces becomes empty.
std::string trimmed(const std::string& row) {
    const auto first = row.find_first_not_of(' ');
    return first == std::string::npos ? "" : row.substr(first);
}

// What the program said last: the rows below its last fixed line (the
// title, the checks, the flash type, the file name, the chip headings and
// progress rows), or the last row when nothing follows them.
std::string closingMessage(const std::vector<std::string>& screen) {
    static constexpr const char* fixedLines[] = {"Utility v", "Checking BIOS information", "Flash Type",
                                                 "Loading BIOS image", "Prepare to program", "BIOS(KB)"};
    // first ends as the row after the last row holding any fixed text, and stays 0 when none does,
    // so the whole screen is joined.
    std::size_t first = 0;
    for (std::size_t i = 0; i < screen.size(); ++i)
        for (const char* fixed : fixedLines)
            if (screen[i].find(fixed) != std::string::npos) first = i + 1;
    // If the last fixed line is the final row, e.g. row 4 of 5 rows, first is 5 and falls back to
    // 4, giving that row.
    if (first >= screen.size()) first = screen.empty() ? 0 : screen.size() - 1;
    std::string message;
    for (std::size_t i = first; i < screen.size(); ++i) {
        const std::string row = trimmed(screen[i]);
        // Non-blank rows are joined with single spaces.
        if (!row.empty()) message += (message.empty() ? "" : " ") + row;
    }
    return message;
}

// The parts of `ranges` that no range of `cover` overlaps.
std::vector<std::pair<u64, u64>> uncovered(const std::vector<std::pair<u64, u64>>& ranges,
                                           const std::vector<std::pair<u64, u64>>& cover) {
    // Sorted by offset so each range is swept left to right once.
    std::vector<std::pair<u64, u64>> sorted = cover;
    std::sort(sorted.begin(), sorted.end());
    std::vector<std::pair<u64, u64>> out;
    for (const auto& [offset, length] : ranges) {
        u64 at = offset;
        const u64 end = offset + length;
        for (const auto& [coverOffset, coverLength] : sorted) {
            if (at >= end) break;
            // Skips covers that end at or before the sweep point or start at or past the range
            // end.
            if (coverOffset + coverLength <= at || coverOffset >= end) continue;
            if (coverOffset > at) out.emplace_back(at, coverOffset - at);
            // max keeps the sweep from going back on nested covers. Example: range (0,0x100),
            // covers (0x20,0x10) and (0x80,0x100) give (0,0x20) and (0x30,0x50).
            at = std::max(at, coverOffset + coverLength);
        }
        if (at < end) out.emplace_back(at, end - at);
    }
    return out;
}

// The operations on the flash, chip by chip, and the time spent in them.
void readEvents(Plan& plan, const fs::path& events, unsigned startChip, const std::vector<vsim::ChipConfig>& chips) {
    std::ifstream in(events);
    std::string line;
    // Requests go to the board's selected chip until a chip-select event changes it.
    unsigned chip = startChip;
    u64 smiAt = 0;
    std::map<unsigned, PlanChip> byChip;
    auto chipOf = [&](unsigned index) -> PlanChip& {
        PlanChip& c = byChip[index];
        c.chip = index;
        if (index < chips.size()) c.file = chips[index].file;
        return c;
    };
    while (std::getline(in, line)) {
        // Parsing without exceptions; lines that are not JSON objects are skipped.
        const Json e = Json::parse(line, nullptr, false);
        if (!e.is_object()) continue;
        const std::string kind = e.value("kind", "");
        const u64 t = e.value("t", u64{0});
        if (kind == "smi") smiAt = t;
        if (kind == "power-cut") plan.powerCutAfter = e.value("afterChanges", u64{0});
        if (kind == "chip-select") chip = e.value("chip", 0u);
        std::string operation;
        u64 offset = 0, length = 0;
        if (kind == "flash-request" && e.value("result", "") == "done") {
            operation = e.value("request", "");
            const u64 size = chip < chips.size() ? chips[chip].size : 0;
            // Flash requests carry addresses in a window ending at 4 GiB; a chip of size 0x800000
            // starts at 0xFF800000, so 0xFF900000 becomes offset 0x100000.
            offset = number(e.value("address", Json())) - (0x100000000ull - size);
            length = number(e.value("length", Json()));
        } else if (kind == "block-command" && e.value("result", "") == "done") {
            operation = e.value("operation", "");
            // Block commands already give offsets within the chip.
            offset = number(e.value("start", Json()));
            length = number(e.value("length", Json()));
        }
        if (operation != "read" && operation != "erase" && operation != "write") continue;
        // Each operation adds the time since the latest smi event, e.g. smi at 1000, erase at 1500
        // and write at 1800 add 500 and 800; min keeps it at 0 if smiAt is later.
        plan.flashTimeNs += t - std::min(t, smiAt);
        PlanChip& c = chipOf(chip);
        if (operation == "erase") c.erased.emplace_back(offset, length);
        if (operation == "write") c.written.emplace_back(offset, length);
        // Reads count as read-back only after that chip has had a write.
        if (operation == "read" && !c.written.empty()) c.readBack.emplace_back(offset, length);
    }
    // byChip is ordered, so plan.chips come out by chip index; chips that were only read are left
    // out.
    for (auto& [index, c] : byChip) {
        if (c.erased.empty() && c.written.empty()) continue;
        c.erasedNotWritten = uncovered(c.erased, c.written);
        plan.chips.push_back(std::move(c));
    }
}

// The runs of bytes where `after` (from `base` on) differs from `expected`.
void differences(std::vector<PlanRange>& out, unsigned chip, const std::vector<u8>& after, std::size_t base,
                 const std::vector<u8>& expected) {
    // Callers make sure after holds at least base plus expected.size() bytes. Example: mismatches
    // at 1 and 2 of four bytes give one range (base+1, 2).
    for (std::size_t i = 0; i < expected.size();) {
        if (after[base + i] == expected[i]) {
            ++i;
            continue;
        }
        std::size_t end = i;
        while (end < expected.size() && after[base + end] != expected[end]) ++end;
        out.push_back({chip, base + i, end - i});
        i = end;
    }
}

// Where a written chip differs from the image (its top, for an image smaller
// than the chip), and where any other chip differs from before the run.
void readChanges(Plan& plan, const fs::path& board, const std::vector<u8>& image, const std::vector<vsim::ChipConfig>& chips,
                 const std::vector<std::vector<u8>>& before) {
    for (unsigned index = 0; index < chips.size(); ++index) {
        const std::vector<u8> after = readBytes(board / chips[index].file);
        // Matches this chip to its entry from readEvents, so readEvents must have run first.
        const auto programmed = std::find_if(plan.chips.begin(), plan.chips.end(),
                                             [index](const PlanChip& c) { return c.chip == index; });
        if (programmed == plan.chips.end()) {
            // Chips the run did not erase or write are compared with their bytes from before, only
            // when the size is unchanged.
            if (after.size() == before[index].size()) differences(plan.otherChanges, index, after, 0, before[index]);
            continue;
        }
        // An image larger than the chip is not compared.
        if (after.size() < image.size()) continue;
        // The blocks left blank are told apart: they were not kept from the board.
        std::vector<PlanRange> found;
        // The image is aligned to the chip's top: a 16 MiB chip and an 8 MiB image compare from
        // offset 0x800000.
        differences(found, index, after, after.size() - image.size(), image);
        for (const PlanRange& r : found)
            for (const auto& [offset, length] : uncovered({{r.offset, r.length}}, programmed->erasedNotWritten))
                plan.carried.push_back({index, offset, length});
    }
}

// Exact multiples of 1024 show as KiB, others as bytes: 3072 gives 3 KiB, 3000 gives 3000 bytes.
std::string kib(u64 bytes) { return bytes % 1024 == 0 ? std::to_string(bytes / 1024) + " KiB" : std::to_string(bytes) + " bytes"; }

std::string seconds(u64 ns) {
    char text[32];
    // Nanoseconds to seconds with three decimals: 1500000000 gives 1.500 s.
    std::snprintf(text, sizeof text, "%.3f s", static_cast<double>(ns) / 1e9);
    return text;
}

std::string endingText(const Plan& p) {
    // Exit and global reset are named before a power cut is checked; a missing exit code shows as
    // 0.
    if (p.outcome == "exit") return "back to DOS with exit code " + std::to_string(p.exitCode.value_or(0));
    if (p.outcome == "global-reset") return "a global reset (power cycle)";
    if (p.powerCutAfter) return "power lost";
    if (p.outcome == "waiting-for-key") return "waiting for a key";
    return p.outcome;
}

Json ranges(const std::vector<std::pair<u64, u64>>& list) {
    Json out = Json::array();
    // Offsets are printed through vsim::hex with width 8, lengths without a width.
    for (const auto& [offset, length] : list) out.push_back({{"offset", vsim::hex(offset, 8)}, {"length", vsim::hex(length)}});
    return out;
}

std::string rangeList(const std::vector<std::pair<u64, u64>>& list) {
    std::string text;
    for (std::size_t i = 0; i < list.size(); ++i) {
        // Lists at most eight start offsets, e.g. ten ranges give eight and "... (10 in all)".
        if (i == 8) return text + " ... (" + std::to_string(list.size()) + " in all)";
        text += (i == 0 ? "" : " ") + vsim::hex(list[i].first, 8);
    }
    return text;
}

u64 total(const std::vector<std::pair<u64, u64>>& list) {
    u64 sum = 0;
    for (const auto& r : list) sum += r.second;
    return sum;
}

}  // namespace

Plan makePlan(const std::string& board, const std::string& image, const std::vector<std::string>& options,
              const std::string& program) {
    Plan plan;
    plan.program = program;
    plan.image = image;
    plan.options = options;
    std::error_code error;
    // Checked before any scratch work is done.
    if (!fs::is_regular_file(image, error)) throw ConfigError(image + ": no such image file");

    // Everything below lives in the scratch directory, removed when makePlan returns or throws.
    Scratch scratch;
    const fs::path copy = scratch.path() / "board";
    fs::create_directory(copy);
    copyBoard(board, copy);
    // The copy is parsed, but messages name the user's board path.
    const Json config = Json::parse(readText(copy / "board.json"), nullptr, false);
    if (!config.is_object()) throw ConfigError(board + "/board.json: not valid JSON");
    const vsim::BoardConfig parsed = vsim::parseBoardConfig(config, board + "/board.json");

    std::vector<std::vector<u8>> before;
    // Chip contents before the run, for readChanges to compare unprogrammed chips against.
    for (const vsim::ChipConfig& chip : parsed.chips) before.push_back(readBytes(copy / chip.file));

    // The program works in a folder of its own on a copy of the image, so
    // that nothing it writes (a save with /S) reaches the user's files. The
    // copy keeps the name as given where it can, so the screen shows it.
    const fs::path folder = scratch.path() / "files";
    const fs::path given(image);
    // A relative path with no .. part stays inside folder: bios/new.bin becomes
    // files/bios/new.bin, while /tmp/new.bin becomes files/new.bin.
    bool keepsName = given.is_relative();
    for (const fs::path& part : given) keepsName = keepsName && part != "..";
    const fs::path name = keepsName ? given : given.filename();
    fs::create_directories((folder / name).parent_path(), error);
    if (error || !fs::copy_file(image, folder / name, error) || error)
        throw ConfigError(image + ": cannot be copied for the plan: " + error.message());
    // Image bytes are taken from the copy the program is given.
    const std::vector<u8> imageBytes = readBytes(folder / name);
    // The image argument is relative to folder, which is the child's working directory.
    std::vector<std::string> arguments{name.string()};
    arguments.insert(arguments.end(), options.begin(), options.end());
    plan.status = runProgram(copy, fs::absolute(program).string(), arguments, folder, scratch.path() / "stderr.txt");
    // Quotes the program's stderr captured by runProgram.
    if (plan.status == vsim::statusBoardError)
        throw ConfigError("the board cannot be used: " + readText(scratch.path() / "stderr.txt"));

    // Without run.json in the copy there is nothing to report, so the plan fails.
    const Json run = Json::parse(readText(copy / "run.json"), nullptr, false);
    if (!run.is_object()) throw ConfigError(program + " left no record of its run");
    plan.outcome = run.value("outcome", "");
    if (run.contains("exitCode")) plan.exitCode = run["exitCode"].get<int>();
    plan.runTimeNs = run.value("virtualTimeNs", u64{0});
    for (const Json& fault : run.value("faults", Json::array())) plan.boardFaults.push_back(fault.dump());

    std::istringstream screen(readText(copy / "screen.txt"));
    for (std::string row; std::getline(screen, row);) plan.screen.push_back(row);
    while (!plan.screen.empty() && trimmed(plan.screen.back()).empty()) plan.screen.pop_back();
    for (const std::string& row : plan.screen) {
        if (row.find(programmingLine) != std::string::npos) plan.accepted = true;
        if (row.find(completionLine) != std::string::npos) plan.completed = true;
    }
    plan.message = closingMessage(plan.screen);

    // readEvents fills plan.chips and erasedNotWritten, which readChanges needs, so the order
    // matters.
    readEvents(plan, copy / "events.jsonl", parsed.selectedChip, parsed.chips);
    readChanges(plan, copy, imageBytes, parsed.chips, before);
    return plan;
}

int planStatus(const Plan& p) {
    // Succeeding needs the completion line, one of these endings and no board faults; the result
    // is 0 or 1.
    const bool successEnding = p.status == 0 || p.status == vsim::statusReset || p.status == vsim::statusGlobalReset ||
                               p.status == vsim::statusPowerOff;
    return p.completed && successEnding && p.boardFaults.empty() ? 0 : 1;
}

Json planJson(const Plan& p) {
    Json chips = Json::array();
    // One entry per chip with erases or writes; offsets are chip offsets.
    for (const PlanChip& c : p.chips)
        chips.push_back({{"chip", c.chip}, {"file", c.file}, {"erased", ranges(c.erased)}, {"written", ranges(c.written)},
                         {"readBack", ranges(c.readBack)}, {"erasedNotWritten", ranges(c.erasedNotWritten)}});
    Json carried = Json::array();
    for (const PlanRange& r : p.carried)
        carried.push_back({{"chip", r.chip}, {"offset", vsim::hex(r.offset, 8)}, {"length", vsim::hex(r.length)}});
    Json other = Json::array();
    for (const PlanRange& r : p.otherChanges)
        other.push_back({{"chip", r.chip}, {"offset", vsim::hex(r.offset, 8)}, {"length", vsim::hex(r.length)}});
    return {{"program", p.program},  {"otherChanges", other},     {"image", p.image},         {"options", p.options},
            {"accepted", p.accepted},   {"completed", p.completed}, {"message", p.message},
            {"outcome", p.outcome},     {"exitCode", p.exitCode ? Json(*p.exitCode) : Json()},
            {"status", p.status},       {"chips", chips},           {"carried", carried},
            {"flashTimeNs", p.flashTimeNs}, {"runTimeNs", p.runTimeNs}, {"screen", p.screen},
            {"boardFaults", p.boardFaults}, {"succeeds", planStatus(p) == 0},
            {"powerCutAfter", p.powerCutAfter ? Json(*p.powerCutAfter) : Json()}};
}

std::string planText(const Plan& p) {
    std::ostringstream out;
    out << "plan of " << p.program << " " << p.image;
    for (const std::string& o : p.options) out << " " << o;
    out << " (run on copies of the board and the image; neither is changed)\n";
    // Without the programming line the program refused the image; its closing message says why.
    if (!p.accepted) {
        out << "the update would be refused: \"" << p.message << "\"\n";
    } else {
        for (const PlanChip& c : p.chips) {
            // Blocks of the BIOS part are read back through the flash window,
            // which the board does not log; the service's reads are.
            out << "chip " << c.chip << " (" << c.file << "): erase " << c.erased.size() << " (" << kib(total(c.erased))
                << "), write " << c.written.size() << " (" << kib(total(c.written)) << "), read back through the service "
                << c.readBack.size() << " (" << kib(total(c.readBack)) << "), the rest through the flash window\n";
            if (!c.erased.empty()) out << "  erased at " << rangeList(c.erased) << '\n';
            if (!c.written.empty()) out << "  written at " << rangeList(c.written) << '\n';
            if (!c.erasedNotWritten.empty())
                out << "  erased and not written (left blank): " << kib(total(c.erasedNotWritten)) << " at "
                    << rangeList(c.erasedNotWritten) << '\n';
        }
        // Sums bytes that differ from the image outside the blocks left blank.
        u64 kept = 0;
        for (const PlanRange& r : p.carried) kept += r.length;
        out << "kept from the board (the flash would differ from the image): " << kept << " bytes in "
            << p.carried.size() << " range(s)\n";
        // At most twelve ranges are listed, then an ellipsis.
        for (std::size_t i = 0; i < p.carried.size() && i < 12; ++i)
            out << "  chip " << p.carried[i].chip << " " << vsim::hex(p.carried[i].offset, 8) << " +"
                << p.carried[i].length << '\n';
        if (p.carried.size() > 12) out << "  ...\n";
        out << (p.completed ? "the update would complete" : "the update would not complete: \"" + p.message + "\"")
            << '\n';
        out << "modelled flash time: " << seconds(p.flashTimeNs) << " of " << seconds(p.runTimeNs) << " in all\n";
    }
    // Reported even when refused; the chip named is that of the first range.
    if (!p.otherChanges.empty()) {
        u64 changed = 0;
        for (const PlanRange& r : p.otherChanges) changed += r.length;
        out << "changed without programming (the variable store written): " << changed << " bytes in "
            << p.otherChanges.size() << " range(s) of chip " << p.otherChanges.front().chip << '\n';
    }
    if (p.powerCutAfter)
        out << "the run was cut by power loss after " << *p.powerCutAfter
            << " erases and writes (the board's flashService.faults.powerCutAfter)\n";
    out << "ending: " << endingText(p) << " (status " << p.status << ")\n";
    for (const std::string& f : p.boardFaults) out << "board fault: " << f << '\n';
    // Same verdict as planStatus and the succeeds field of planJson.
    out << (planStatus(p) == 0 ? "verdict: the update would succeed\n" : "verdict: the update would not succeed\n");
    return out.str();
}

}  // namespace vboard
