/*
 * Registers the "init" and "presets" subcommands. init makes a board directory from a named
 * preset, either plain or as a twin built with the given flash dump and ACPI folder. presets lists
 * each preset's name and summary, separated by a tab. The options are held in shared_ptrs that the
 * callbacks capture, because the callbacks run after these functions have returned.
 */
#include <iostream>

#include "sim/board_directory.hpp"
#include "sim/presets.hpp"
#include "tools/vboard_commands.hpp"
#include "tools/vboard_twin.hpp"

namespace vboard {

// Only the unknown-preset path sets status (to 2). A successful init leaves it as main set it.
void addInitCommand(CLI::App& app, int& status) {
    auto* command = app.add_subcommand("init", "Make a board directory from a preset");
    // Held in shared_ptrs so that the values CLI11 writes during parsing still exist when the
    // callback reads them.
    auto directory = std::make_shared<std::string>();
    auto preset = std::make_shared<std::string>(vsim::defaultPresetName);
    auto twin = std::make_shared<TwinSources>();
    command->add_option("DIR", *directory, "Board directory to create")->required();
    command->add_option("--preset", *preset, "Preset to start from (see 'vboard presets')");
    command->add_option("--flash-from", twin->flashDump,
                        "A dump of a real board's flash chip (flashrom or /S): the chip holds it, and the flash "
                        "service's sizes, block size and command byte come from its descriptor record");
    command->add_option("--acpi-from", twin->acpiFolder,
                        "A folder of a real board's ACPI tables, one binary file each (acpidump -b): the board's "
                        "ACPI, PM registers and power-off follow them");
    // The preset is looked up inside the callback, so a wrong --preset is reported after parsing,
    // not as a parse error.
    command->callback([directory, preset, twin, &status] {
        const vsim::Preset* p = vsim::findPreset(*preset);
        if (p == nullptr) {
            std::cerr << "vboard: no preset named '" << *preset << "' (see 'vboard presets')\n";
            status = 2;
            return;
        }
        // With neither twin source given, the board is the preset alone.
        if (twin->flashDump.empty() && twin->acpiFolder.empty()) {
            vsim::createBoard(*directory, *p);
            std::cout << "made board " << *directory << " from preset " << p->name << '\n';
            return;
        }
        // The notes returned by makeTwinBoard are printed one per line, indented under the
        // summary.
        const std::vector<std::string> notes = makeTwinBoard(*directory, *p, *twin);
        std::cout << "made board " << *directory << ", a twin on preset " << p->name << '\n';
        for (const std::string& note : notes) std::cout << "  " << note << '\n';
    });
}

// The listing follows the order of the presets that vsim::presets() returns.
void addPresetsCommand(CLI::App& app, int& status) {
    auto* command = app.add_subcommand("presets", "List the presets");
    command->callback([&status] {
        for (const vsim::Preset& p : vsim::presets()) std::cout << p.name << "\t" << p.summary << '\n';
        status = 0;
    });
}

}  // namespace vboard
