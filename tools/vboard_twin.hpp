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

// The preset's board with the dump and the tables put in. Every input is
// checked before anything is written (ConfigError names the file and what
// is wrong with it). `notes` gets a line for each value taken and each one
// assumed.
vsim::BoardImage twinImage(vsim::BoardImage base, const TwinSources& sources, std::vector<std::string>& notes);

// The name of the folder in the board directory that holds a twin's tables.
inline constexpr const char* twinTablesFolder = "acpi";

// Copies the table files that `twinImage` took into DIR/acpi.
void copyTwinTables(const std::string& acpiFolder, const std::string& boardDirectory);

}  // namespace vboard
