#include <filesystem>
#include <fstream>
#include <iostream>

#include "sim/board_directory.hpp"
#include "tools/vboard_commands.hpp"

namespace vboard {

namespace {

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
    if (run.contains("arguments")) std::cout << "  arguments: " << run["arguments"].dump() << '\n';
    if (run.contains("counters") && !run["counters"].empty()) std::cout << "  counters: " << run["counters"].dump() << '\n';
    if (run.contains("faults") && !run["faults"].empty()) std::cout << "  board faults: " << run["faults"].dump() << '\n';
    std::ifstream screen(dir / "screen.txt");
    if (screen) std::cout << "screen:\n" << screen.rdbuf();
}

}  // namespace

void addShowCommand(CLI::App& app, int& status) {
    auto* command = app.add_subcommand("show", "Show a board's settings, chips and last run");
    auto directory = std::make_shared<std::string>();
    command->add_option("DIR", *directory, "Board directory")->required();
    command->callback([directory, &status] {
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
