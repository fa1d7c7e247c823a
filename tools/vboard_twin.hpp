// A twin of a real board: the flash from a dump of its chip, the ACPI from
// its tables, on top of a preset for everything else.
#pragma once

#include <string>
#include <vector>

#include "sim/presets.hpp"

namespace vboard {

struct TwinSources {
    std::string flashDump;    // empty: the preset's flash
    std::string acpiFolder;   // empty: the preset's ACPI
};

// The name of the folder in the board directory that holds a twin's tables.
inline constexpr const char* twinTablesFolder = "acpi";

// Makes DIR a board: the preset's, with the dump and the tables put in. Every
// input is read and checked before anything is written (ConfigError names the
// file and what is wrong with it); the board must then open as the programs
// open it, or what was written is removed again. Answers a line for each value
// taken from the inputs and each one assumed.
std::vector<std::string> makeTwinBoard(const std::string& directory, const vsim::Preset& preset,
                                       const TwinSources& sources);

}  // namespace vboard
