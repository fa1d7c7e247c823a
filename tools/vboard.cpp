// vboard: makes, shows and runs virtual boards, and inspects images.
#include <iostream>

#include "sim/config.hpp"
#include "tools/vboard_commands.hpp"

int main(int argc, char** argv) {
    CLI::App app{"vboard: virtual boards for Velquard"};
    app.require_subcommand(1);
    int status = 0;
    vboard::addInitCommand(app, status);
    vboard::addPresetsCommand(app, status);
    vboard::addShowCommand(app, status);
    vboard::addRunCommand(app, status);
    vboard::addInspectCommand(app, status);
    vboard::addImageCommand(app, status);
    vboard::addPlanCommand(app, status);
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        return app.exit(e);
    } catch (const vsim::ConfigError& e) {
        std::cerr << "vboard: " << e.what() << '\n';
        return 2;
    } catch (const std::exception& e) {
        std::cerr << "vboard: " << e.what() << '\n';
        return 2;
    }
    return status;
}
