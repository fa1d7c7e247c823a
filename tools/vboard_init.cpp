#include <iostream>

#include "sim/board_directory.hpp"
#include "sim/presets.hpp"
#include "tools/vboard_commands.hpp"

namespace vboard {

void addInitCommand(CLI::App& app, int& status) {
    auto* command = app.add_subcommand("init", "Make a board directory from a preset");
    auto directory = std::make_shared<std::string>();
    auto preset = std::make_shared<std::string>(vsim::defaultPresetName);
    command->add_option("DIR", *directory, "Board directory to create")->required();
    command->add_option("--preset", *preset, "Preset to start from (see 'vboard presets')");
    command->callback([directory, preset, &status] {
        const vsim::Preset* p = vsim::findPreset(*preset);
        if (p == nullptr) {
            std::cerr << "vboard: no preset named '" << *preset << "' (see 'vboard presets')\n";
            status = 2;
            return;
        }
        vsim::createBoard(*directory, *p);
        std::cout << "made board " << *directory << " from preset " << p->name << '\n';
    });
}

void addPresetsCommand(CLI::App& app, int& status) {
    auto* command = app.add_subcommand("presets", "List the presets");
    command->callback([&status] {
        for (const vsim::Preset& p : vsim::presets()) std::cout << p.name << "\t" << p.summary << '\n';
        status = 0;
    });
}

}  // namespace vboard
