// The subcommands of vboard, one file each.
#pragma once

#include <CLI/CLI.hpp>
#include <string>
#include <vector>

namespace vboard {

// Each adds its subcommand; the callback sets the process status through `status`.
void addInitCommand(CLI::App& app, int& status);
void addPresetsCommand(CLI::App& app, int& status);
void addShowCommand(CLI::App& app, int& status);
void addRunCommand(CLI::App& app, int& status);
void addInspectCommand(CLI::App& app, int& status);
void addImageCommand(CLI::App& app, int& status);
void addPlanCommand(CLI::App& app, int& status);

// `vboard run -- PROGRAM...` names no board: puts in the board the programs
// themselves would run on (arguments without the program name).
void nameDefaultRunBoard(std::vector<std::string>& arguments);

}  // namespace vboard
