// vboard: makes, shows and runs virtual boards, and inspects images.
#include <algorithm>
#include <iostream>
#include <string>
#include <vector>

#include "sim/config.hpp"
#include "sim/virtual_board.hpp"
#include "tools/vboard_commands.hpp"

namespace {

// vboard's own version; it changes when its commands or the board directory do.
constexpr const char* versionText = "vboard 1.0, the virtual board of velquard 0.65 and velquard62 0.62";

// "init, presets, show, ...": what a mistyped command can be told to use instead.
std::string commandNames(const CLI::App& app) {
    std::string names;
    for (const CLI::App* command : app.get_subcommands({})) names += (names.empty() ? "" : ", ") + command->get_name();
    return names;
}

bool isCommand(const CLI::App& app, const std::string& name) {
    for (const CLI::App* command : app.get_subcommands({}))
        if (command->get_name() == name) return true;
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    CLI::App app{"vboard: virtual boards for Velquard"};
    app.require_subcommand(1);
    app.set_version_flag("--version", versionText);
    int status = 0;
    vboard::addInitCommand(app, status);
    vboard::addPresetsCommand(app, status);
    vboard::addShowCommand(app, status);
    vboard::addRunCommand(app, status);
    vboard::addInspectCommand(app, status);
    vboard::addImageCommand(app, status);
    vboard::addPlanCommand(app, status);

    std::vector<std::string> arguments(argv + 1, argv + argc);
    if (!arguments.empty() && !arguments[0].starts_with("-") && !isCommand(app, arguments[0])) {
        std::cerr << "vboard: no command named '" << arguments[0] << "' (the commands: " << commandNames(app) << ")\n";
        return vsim::statusBoardError;
    }
    try {
        vboard::nameDefaultRunBoard(arguments);
        std::reverse(arguments.begin(), arguments.end());
        app.parse(arguments);
    } catch (const CLI::CallForHelp& e) {
        return app.exit(e);
    } catch (const CLI::CallForAllHelp& e) {
        return app.exit(e);
    } catch (const CLI::CallForVersion& e) {
        return app.exit(e);
    } catch (const CLI::ParseError& e) {
        // One line, and the one status of every mistake vboard reports.
        std::cerr << "vboard: " << e.what() << " (see 'vboard --help')\n";
        return vsim::statusBoardError;
    } catch (const std::exception& e) {
        std::cerr << "vboard: " << e.what() << '\n';
        return vsim::statusBoardError;
    }
    return status;
}
