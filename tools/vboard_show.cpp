/*
 * Prints a board's chips, settings and last run, either as text or as one JSON object. Both forms
 * read the record of the last run from run.json and the screen from screen.txt in the board
 * directory. A file that is missing is reported as no run or no screen, and JSON that fails to
 * parse is reported rather than thrown. Arguments and screen bytes are rendered so that a terminal
 * only ever receives printable ASCII.
 */
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>

#include "sim/board_directory.hpp"
#include "sim/byte_text.hpp"
#include "sim/run_summary.hpp"
#include "tools/vboard_commands.hpp"

namespace vboard {

namespace {

// One argument as the program got it, in double quotes; bytes outside
// printable ASCII as \xHH, so a terminal shows every byte and nothing else.
std::string shownBytes(std::string_view bytes) {
    // Example: the bytes a, 0x1B and " give "a\x1B\"". The quote and the backslash are escaped so
    // the closing quote stays unambiguous.
    static const char digits[] = "0123456789ABCDEF";
    std::string out = "\"";
    for (const char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (b >= 0x20 && b < 0x7F) {
            out += c;
        } else {
            out += "\\x";
            out += digits[b >> 4];
            out += digits[b & 15];
        }
    }
    return out + '"';
}

// The arguments run.json records, one character per byte, read back into bytes.
std::string argumentList(const vsim::Json& arguments) {
    // Any shape other than an array of byte strings is shown as the raw JSON, not as a partial
    // list.
    if (!arguments.is_array()) return "not a list: " + arguments.dump();
    std::string out;
    for (const vsim::Json& argument : arguments) {
        const std::optional<std::string> bytes =
            argument.is_string() ? vsim::textBytes(argument.get<std::string>()) : std::nullopt;
        if (!bytes) return "not a list of byte strings: " + arguments.dump();
        out += (out.empty() ? "" : " ") + shownBytes(*bytes);
    }
    return out;
}

// An event of the record in one line: its kind, then its fields but the raw bytes.
std::string eventLine(vsim::Json event) {
    // The event is taken by value, so erasing kind and raw here leaves the caller's record
    // untouched. An event without a kind is shown as "?".
    if (!event.is_object()) return event.dump();
    const std::string kind = event.value("kind", "?");
    event.erase("kind");
    event.erase("raw");
    return kind + " " + event.dump();
}

std::optional<std::string> screenText(const std::filesystem::path& dir);

void showLastRun(const std::filesystem::path& dir) {
    std::ifstream in(dir / "run.json");
    if (!in) {
        std::cout << "last run: none\n";
        return;
    }
    // With exceptions off and no callback, bad JSON yields a discarded value instead of throwing.
    const vsim::Json run = vsim::Json::parse(in, nullptr, false);
    if (run.is_discarded()) {
        std::cout << "last run: run.json is not valid JSON\n";
        return;
    }
    std::cout << "last run: " << run.value("outcome", "?");
    if (run.contains("exitCode")) std::cout << ", exit code " << run["exitCode"];
    // Integer division truncates, so 2,500,000 ns shows as 2 ms. A record without virtualTimeNs
    // shows 0.
    std::cout << ", virtual time " << run.value("virtualTimeNs", 0ull) / 1000000 << " ms\n";
    // stoppedAt is present only in a record of a run that was stopped. Its last flash request and
    // last event are each optional.
    if (run.contains("stoppedAt")) {
        std::cout << "  interrupted (Ctrl-C) as by a power cut: the flash is kept as the run left it\n";
        const vsim::Json& at = run["stoppedAt"];
        if (at.contains("lastFlashRequest")) std::cout << "  last flash request: " << eventLine(at["lastFlashRequest"]) << '\n';
        if (at.contains("lastEvent")) std::cout << "  stopped after: " << eventLine(at["lastEvent"]) << '\n';
    }
    if (run.contains("arguments")) std::cout << "  arguments: " << argumentList(run["arguments"]) << '\n';
    if (run.contains("counters") && !run["counters"].empty()) std::cout << "  counters: " << run["counters"].dump() << '\n';
    if (run.contains("faults") && !run["faults"].empty()) std::cout << "  board faults: " << run["faults"].dump() << '\n';
    if (const std::optional<std::string> screen = screenText(dir))
        std::cout << "screen:\n" << vsim::withoutEmptyBottomRows(*screen);
}

// screen.txt with every byte that is not printable ASCII as a space: a
// record written by an older build may hold a file name's control bytes.
std::optional<std::string> screenText(const std::filesystem::path& dir) {
    std::ifstream in(dir / "screen.txt");
    if (!in) return std::nullopt;
    std::ostringstream text;
    text << in.rdbuf();
    std::string shown = text.str();
    // Newlines are kept so the rows stay rows. Every other byte goes through screenCharacter.
    for (char& c : shown)
        if (c != '\n') c = vsim::screenCharacter(static_cast<vsim::u8>(c));
    return shown;
}

// The same as one JSON object: the settings and chips, run.json as it is
// (null without a run), and the screen's rows.
vsim::Json showJson(const std::string& directory, vsim::VirtualBoard& board) {
    const vsim::BoardConfig& config = board.config();
    vsim::Json chips = vsim::Json::array();
    for (std::size_t i = 0; i < board.chips().size(); ++i)
        chips.push_back({{"file", board.chips()[i].file},
                         {"bytes", board.chips()[i].bytes.size()},
                         {"selected", i == board.selectedChip()}});
    vsim::Json out = {{"directory", directory}, {"preset", config.preset}, {"chips", chips},
                      {"settings", config.document}, {"lastRun", nullptr}, {"screen", nullptr}};
    std::ifstream in(std::filesystem::path(directory) / "run.json");
    // Without run.json, lastRun stays null. A parse failure leaves a discarded value, which the
    // next line replaces with a readable string.
    if (in) out["lastRun"] = vsim::Json::parse(in, nullptr, false);
    if (out["lastRun"].is_discarded()) out["lastRun"] = "run.json is not valid JSON";
    if (const std::optional<std::string> screen = screenText(directory)) {
        vsim::Json rows = vsim::Json::array();
        // Empty rows at the bottom are dropped before splitting, so the rows end at the last row
        // that holds text.
        std::istringstream lines(vsim::withoutEmptyBottomRows(*screen));
        for (std::string line; std::getline(lines, line);) rows.push_back(line);
        out["screen"] = rows;
    }
    return out;
}

}  // namespace

void addShowCommand(CLI::App& app, int& status) {
    auto* command = app.add_subcommand("show", "Show a board's settings, chips and last run");
    auto directory = std::make_shared<std::string>();
    auto json = std::make_shared<bool>(false);
    command->add_option("DIR", *directory, "Board directory (without it, the board the programs use)");
    command->add_flag("--json", *json, "Print one JSON object: settings, chips, the last run's record and screen");
    command->callback([directory, json, &status] {
        // Without DIR, the show command uses the board directory that the environment names for
        // the programs.
        if (directory->empty()) *directory = vsim::boardDirectoryFromEnvironment();
        auto board = vsim::openBoard(*directory);
        if (*json) {
            std::cout << showJson(*directory, *board).dump(2) << '\n';
            status = 0;
            return;
        }
        const vsim::BoardConfig& config = board->config();
        std::cout << "board " << *directory << (config.preset.empty() ? "" : " (preset " + config.preset + ")") << '\n';
        for (std::size_t i = 0; i < board->chips().size(); ++i)
            std::cout << "  chip " << i << ": " << board->chips()[i].file << ", " << board->chips()[i].bytes.size()
                      << " bytes" << (i == board->selectedChip() ? ", selected" : "") << '\n';
        // The port is printed as four hex digits.
        std::cout << "  SMI command port: " << vsim::hex(config.smiPort, 4) << '\n';
        std::cout << "  scripted keys: " << config.keys.size() << '\n';
        std::cout << "settings:\n" << config.document.dump(2) << '\n';
        showLastRun(*directory);
        status = 0;
    });
}

}  // namespace vboard
