// vboard: makes, shows and runs virtual boards, and inspects images.
#include <algorithm>
#include <iostream>
#include <string>
#include <vector>

#include "sim/config.hpp"
#include "sim/key_ledger.hpp"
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

// " (did you mean '--date'?)" for an option of the command in use (or of
// vboard itself) that a mistaken word is a misspelling of; else empty.
std::string suggestion(const CLI::App& app, const std::vector<std::string>& arguments) {
    const CLI::App* command = &app;
    if (!arguments.empty() && isCommand(app, arguments[0])) command = app.get_subcommand(arguments[0]);
    std::vector<std::string> names;
    for (const CLI::Option* option : command->get_options())
        for (const std::string& name : option->get_lnames()) names.push_back("--" + name);
    for (const std::string& word : arguments) {
        if (!word.starts_with("-") || std::find(names.begin(), names.end(), word) != names.end()) continue;
        const std::string given = word.substr(0, word.find('='));
        const std::string* nearest = nullptr;
        std::size_t best = 0;
        for (const std::string& name : names) {
            const std::size_t d = vsim::keyDistance(given, name);
            if (nearest == nullptr || d < best) {
                nearest = &name;
                best = d;
            }
        }
        if (nearest != nullptr && given != *nearest && best <= std::max<std::size_t>(2, given.size() / 3))
            return " (did you mean '" + *nearest + "'?)";
    }
    return "";
}

}  // namespace

int main(int argc, char** argv) {
    CLI::App app{"vboard: virtual boards for Velquard", "vboard"};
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
    // "vboard help" and "vboard help COMMAND", as many tools take them.
    if (!arguments.empty() && arguments[0] == "help") {
        arguments.erase(arguments.begin());
        arguments.resize(std::min<std::size_t>(arguments.size(), 1));
        arguments.push_back("--help");
    }
    const std::vector<std::string> asGiven = arguments;  // parse() takes them reversed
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
        std::cerr << "vboard: " << e.what() << suggestion(app, asGiven) << " (see 'vboard --help')\n";
        return vsim::statusBoardError;
    } catch (const std::exception& e) {
        std::cerr << "vboard: " << e.what() << '\n';
        return vsim::statusBoardError;
    }
    return status;
}
