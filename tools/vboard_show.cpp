#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>

#include "sim/board_directory.hpp"
#include "sim/byte_text.hpp"
#include "tools/vboard_commands.hpp"

namespace vboard {

namespace {

// One argument as the program got it, in double quotes; bytes outside
// printable ASCII as \xHH, so a terminal shows every byte and nothing else.
std::string shownBytes(std::string_view bytes) {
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

void showLastRun(const std::filesystem::path& dir) {
    std::ifstream in(dir / "run.json");
    if (!in) {
        std::cout << "last run: none\n";
        return;
    }
    const vsim::Json run = vsim::Json::parse(in, nullptr, false);
    if (run.is_discarded()) {
        std::cout << "last run: run.json is not valid JSON\n";
        return;
    }
    std::cout << "last run: " << run.value("outcome", "?");
    if (run.contains("exitCode")) std::cout << ", exit code " << run["exitCode"];
    std::cout << ", virtual time " << run.value("virtualTimeNs", 0ull) / 1000000 << " ms\n";
    if (run.contains("arguments")) std::cout << "  arguments: " << argumentList(run["arguments"]) << '\n';
    if (run.contains("counters") && !run["counters"].empty()) std::cout << "  counters: " << run["counters"].dump() << '\n';
    if (run.contains("faults") && !run["faults"].empty()) std::cout << "  board faults: " << run["faults"].dump() << '\n';
    std::ifstream screen(dir / "screen.txt");
    if (screen) std::cout << "screen:\n" << screen.rdbuf();
}

}  // namespace

void addShowCommand(CLI::App& app, int& status) {
    auto* command = app.add_subcommand("show", "Show a board's settings, chips and last run");
    auto directory = std::make_shared<std::string>();
    command->add_option("DIR", *directory, "Board directory (without it, the board the programs use)");
    command->callback([directory, &status] {
        if (directory->empty()) *directory = vsim::boardDirectoryFromEnvironment();
        auto board = vsim::openBoard(*directory);
        const vsim::BoardConfig& config = board->config();
        std::cout << "board " << *directory << (config.preset.empty() ? "" : " (preset " + config.preset + ")") << '\n';
        for (std::size_t i = 0; i < board->chips().size(); ++i)
            std::cout << "  chip " << i << ": " << board->chips()[i].file << ", " << board->chips()[i].bytes.size()
                      << " bytes" << (i == board->selectedChip() ? ", selected" : "") << '\n';
        std::cout << "  SMI command port: " << vsim::hex(config.smiPort, 4) << '\n';
        std::cout << "  scripted keys: " << config.keys.size() << '\n';
        std::cout << "settings:\n" << config.document.dump(2) << '\n';
        showLastRun(*directory);
        status = 0;
    });
}

}  // namespace vboard
