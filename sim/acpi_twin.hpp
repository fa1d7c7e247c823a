// ACPI made of a real board's tables: the binary files `acpidump -b` writes
// (one table a file), checked, laid out in board memory behind a new RSDT,
// and read for the fixed hardware they describe, so that a twin's PM
// registers, ACPI enable and power-off follow the tables and not the
// board's own keys.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "sim/acpi_registers.hpp"
#include "sim/config.hpp"

namespace vsim {

struct AcpiTableFile {
    std::string name;  // the file's name, for messages
    std::string signature;
    std::vector<u8> bytes;
};

// The tables of a folder, sorted by file name. A file that is no table, or
// whose stated length or checksum is wrong, throws ConfigError naming the
// file and its table. The RSDP, RSDT and XSDT of a dump are left out: the
// board makes its own. Exactly one FACP must be among them, of at least
// ACPI 1.0's 116 bytes.
std::vector<AcpiTableFile> readAcpiTableFolder(const std::string& folder);

// What the FACP (and the definition blocks, for `_S5_`) say about the
// fixed hardware: the PM registers as the board installs them, but for the
// timer's start, the enable register at power-on and, where the tables have
// no `_S5_`, the S5 sleep type, which are the board's own.
struct TwinHardware {
    u16 smiCommand = 0;
    PmRegisterSettings registers;
    std::optional<u8> s5SleepType;  // from the first `_S5_` package of the DSDT, then the SSDTs
};

// Throws ConfigError when the FACP lacks what the board needs (PM1a blocks,
// a PM timer, an SMI command port).
TwinHardware readTwinHardware(const std::vector<AcpiTableFile>& tables);

// The first element of the `_S5_` package in a definition block's AML.
std::optional<u8> amlS5SleepType(std::span<const u8> aml);

// The tables placed from `base` on: an RSDT listing every table but the
// DSDT and FACS (which the FACP points to), each table 16-byte aligned (the
// FACS 64), the FACP's pointers set to where the DSDT and FACS now lie and
// its checksum made again. `dsdtBelow` puts the DSDT under the RSDT.
struct TwinLayout {
    std::vector<u8> area;  // from `base`, a whole number of 4 KiB pages
    u32 rsdt = 0;          // address
};
TwinLayout layOutTwinTables(const std::vector<AcpiTableFile>& tables, u32 base, bool dsdtBelow);

}  // namespace vsim
