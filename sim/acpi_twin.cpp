/*
 * Loads a folder of binary ACPI tables, checks each file's signature, stated length and checksum,
 * and drops the dump's RSDP, RSDT and XSDT. readTwinHardware and layOutTwinTables both dereference
 * the FACP lookup without testing it, so they expect a list from readAcpiTableFolder, which
 * guarantees exactly one FACP. readTwinHardware takes port numbers and the timer width from fixed
 * ACPI 1.0 FACP offsets and searches the DSDT, then the SSDTs, for an `_S5_` package.
 * layOutTwinTables packs the tables into one page-rounded area behind a new RSDT and patches a
 * copy of the FACP so that its DSDT and FACS pointers and its checksum match the new places.
 */
#include "sim/acpi_twin.hpp"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "core/bytes.hpp"

namespace vsim {

namespace fs = std::filesystem;

namespace {

// Size of the common table header; the RSDT's entries start here, and the AML of a definition
// block follows it.
constexpr u32 headerBytes = 36;
constexpr u32 facsLeast = 64;
// 16u << 20 is 16 MiB; a larger file is refused before anything is allocated for it.
constexpr u64 largestTable = 16u << 20;  // no real table comes near it
// The laid-out area is rounded up to whole multiples of this size.
constexpr u32 page = 0x1000;

// FACP fields (ACPI 1.0 offsets; the X_ pointers of later revisions).
namespace facp {
// Both firmwareControl (the FACS pointer) and dsdt are 32-bit addresses; the block fields further
// down are read as 32-bit values and narrowed to I/O ports.
constexpr u32 firmwareControl = 36;
constexpr u32 dsdt = 40;
constexpr u32 smiCommand = 48;
constexpr u32 acpiEnable = 52;
constexpr u32 pm1aEvent = 56;
constexpr u32 pm1aControl = 64;
constexpr u32 pm1bControl = 68;
constexpr u32 pmTimer = 76;
constexpr u32 flags = 112;
constexpr u32 acpi10Bytes = 116;
// The 64-bit pointers are used only when the FACP is long enough to hold them and they are
// nonzero.
constexpr u32 extendedFirmwareControl = 132;
constexpr u32 extendedDsdt = 140;
// Bit 8 of the flags word: when set, the PM timer counts 32 bits instead of 24.
constexpr u32 timerValueExtended = 1u << 8;
}  // namespace facp

// Zero-pads to at least `digits` hex digits, so hexText(0x1A, 2) gives "0x1A"; 24 chars hold "0x",
// 16 digits and the terminator.
std::string hexText(u64 value, int digits) {
    char text[24];
    std::snprintf(text, sizeof text, "0x%0*llX", digits, static_cast<unsigned long long>(value));
    return text;
}

// Only upper-case letters, digits and '_' are accepted, so a lower-case or space-containing
// signature fails.
bool signatureCharacter(u8 c) { return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_'; }

// The sum wraps modulo 256: bytes 0xF0 and 0x20 sum to 0x10. A table with a correct checksum byte
// sums to 0.
u8 byteSum(std::span<const u8> bytes) {
    u8 sum = 0;
    for (const u8 b : bytes) sum = static_cast<u8>(sum + b);
    return sum;
}

std::vector<u8> readTableFile(const fs::path& path) {
    // Opening at the end makes tellg report the file size; seekg(0) goes back before the read.
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in) throw ConfigError(path.string() + ": cannot be read");
    const std::streamoff size = in.tellg();
    if (size < 0) throw ConfigError(path.string() + ": cannot be read");
    // Checked before the vector is sized, so an oversized file never gets a buffer.
    if (static_cast<u64>(size) > largestTable)
        throw ConfigError(path.string() + ": holds " + std::to_string(size) + " bytes, more than any ACPI table");
    std::vector<u8> bytes(static_cast<std::size_t>(size));
    in.seekg(0);
    in.read(reinterpret_cast<char*>(bytes.data()), size);
    // A short or failed read throws instead of returning a partly filled table.
    if (!in) throw ConfigError(path.string() + ": cannot be read");
    return bytes;
}

// Checks one file as a table; answers false for the dump's own RSDP, RSDT
// and XSDT, which the board replaces.
bool checkTable(const fs::path& path, AcpiTableFile& table) {
    const std::vector<u8>& bytes = table.bytes;
    const std::string name = path.string();
    // Tested before the signature check, because the space in "RSD PTR " would make
    // signatureCharacter reject it and throw.
    if (bytes.size() >= 8 && std::memcmp(bytes.data(), "RSD PTR ", 8) == 0) return false;
    if (bytes.size() < 8 || !std::all_of(bytes.begin(), bytes.begin() + 4, signatureCharacter))
        throw ConfigError(name + ": not an ACPI table (no table signature at its start)");
    table.signature.assign(bytes.begin(), bytes.begin() + 4);
    // The little-endian length at offset 4 must equal the file size exactly, so trailing bytes are
    // an error too.
    const u32 stated = vq::le32(bytes, 4);
    const std::string what = name + ": table " + table.signature;
    if (stated != bytes.size())
        throw ConfigError(what + " states a length of " + std::to_string(stated) + " bytes, but the file holds " +
                          std::to_string(bytes.size()));
    // Returns before the 36-byte header check and the checksum check, which the FACS does not
    // take.
    if (table.signature == "FACS") {
        // The FACS has no checksum.
        if (stated < facsLeast) throw ConfigError(what + " is shorter than its 64 bytes");
        return true;
    }
    if (stated < headerBytes) throw ConfigError(what + " is shorter than a table header (36 bytes)");
    // Every field the board reads or moves in a FACP lies in ACPI 1.0's part.
    if (table.signature == "FACP" && stated < facp::acpi10Bytes)
        throw ConfigError(what + " holds " + std::to_string(stated) + " bytes, fewer than ACPI 1.0's 116");
    // Summed over the whole table, including the checksum byte at offset 9.
    if (const u8 sum = byteSum(bytes); sum != 0)
        throw ConfigError(what + ": wrong checksum (its bytes sum to " + hexText(sum, 2) + ", not 0)");
    // An RSDT or XSDT is still fully checked, so a damaged one throws, but a sound one is dropped.
    return table.signature != "RSDT" && table.signature != "XSDT";
}

// Returns the first table with the signature, or nullptr; the pointer is valid only while `tables`
// is left unchanged.
const AcpiTableFile* findTable(const std::vector<AcpiTableFile>& tables, const char* signature) {
    for (const AcpiTableFile& t : tables)
        if (t.signature == signature) return &t;
    return nullptr;
}

// Alignment must be a power of two: alignUp(0x25, 16) = 0x34 & ~0xF = 0x30, and an aligned 0x30
// stays 0x30.
u32 alignUp(u32 value, u32 alignment) { return (value + alignment - 1) & ~(alignment - 1); }

// A value above 0xFFFF cannot be a 16-bit port and throws; 0x1000 passes as 0x1000.
u16 ioPort(const AcpiTableFile& table, u32 offset, const char* field) {
    const u32 value = vq::le32(table.bytes, offset);
    if (value > 0xFFFF)
        throw ConfigError(table.name + ": table FACP: " + field + " " + hexText(value, 8) + " is not an I/O port");
    return static_cast<u16>(value);
}

}  // namespace

std::vector<AcpiTableFile> readAcpiTableFolder(const std::string& folder) {
    std::error_code error;
    // The error_code overloads keep a missing or unreadable folder from throwing filesystem_error;
    // it becomes a ConfigError instead.
    if (!fs::is_directory(folder, error)) throw ConfigError(folder + ": no such folder of ACPI tables");
    std::vector<fs::path> files;
    // If the folder cannot be opened the loop runs zero times and `error` is set, which the next
    // check reports. Subfolders and other non-regular entries are skipped.
    for (const fs::directory_entry& entry : fs::directory_iterator(folder, error))
        if (entry.is_regular_file()) files.push_back(entry.path());
    if (error) throw ConfigError(folder + ": cannot be listed: " + error.message());
    // Directory order is unspecified; sorting by path makes the result, and with it the RSDT's
    // entry order, repeatable.
    std::sort(files.begin(), files.end());

    std::vector<AcpiTableFile> tables;
    for (const fs::path& path : files) {
        AcpiTableFile table{path.string(), "", readTableFile(path)};
        // Tables that checkTable answers false for (RSDP, RSDT, XSDT) are read and checked, then
        // discarded.
        if (checkTable(path, table)) tables.push_back(std::move(table));
    }
    // Only these three must be unique; any number of SSDTs and other tables may be present.
    for (const char* single : {"FACP", "DSDT", "FACS"}) {
        const auto count = std::count_if(tables.begin(), tables.end(),
                                         [single](const AcpiTableFile& t) { return t.signature == single; });
        if (count > 1) throw ConfigError(folder + ": holds " + std::to_string(count) + " tables " + single + "; a board has one");
    }
    if (findTable(tables, "FACP") == nullptr)
        throw ConfigError(folder + ": no FACP among the tables (it describes the board's PM registers)");
    return tables;
}

std::optional<u8> amlS5SleepType(std::span<const u8> aml) {
    constexpr u8 nameOp = 0x08, packageOp = 0x12, zeroOp = 0x00, oneOp = 0x01, bytePrefix = 0x0A;
    // Starts at 1 so the byte before the name can be tested; every match needs four bytes.
    for (std::size_t at = 1; at + 4 <= aml.size(); ++at) {
        if (std::memcmp(aml.data() + at, "_S5_", 4) != 0) continue;
        // Name (_S5, ...) or Name (\_S5, ...).
        const bool named = aml[at - 1] == nameOp || (aml[at - 1] == '\\' && at >= 2 && aml[at - 2] == nameOp);
        std::size_t p = at + 4;
        if (!named || p >= aml.size() || aml[p] != packageOp) continue;
        ++p;
        if (p >= aml.size()) continue;
        // The top two bits of PkgLength's lead byte count its extra bytes: lead 0x06 is skipped
        // alone, lead 0x4A with one more byte.
        p += 1 + (aml[p] >> 6);  // PkgLength
        // Needs a nonzero element count and a byte after it for the first element.
        if (p + 1 >= aml.size() || aml[p] == 0) continue;  // NumElements
        ++p;
        // Example: 08 '_S5_' 12 06 04 0A 05 … gives NameOp, PackageOp, length 06, four elements,
        // then BytePrefix 05, so 5 & 7 = 5 is returned. Any other element encoding leaves the scan
        // to go on.
        if (aml[p] == zeroOp) return u8{0};
        if (aml[p] == oneOp) return u8{1};
        if (aml[p] == bytePrefix && p + 1 < aml.size()) return static_cast<u8>(aml[p + 1] & 7);
    }
    return std::nullopt;
}

TwinHardware readTwinHardware(const std::vector<AcpiTableFile>& tables) {
    const AcpiTableFile& f = *findTable(tables, "FACP");
    const std::string what = f.name + ": table FACP";
    TwinHardware hw;
    PmRegisterSettings& r = hw.registers;
    hw.smiCommand = ioPort(f, facp::smiCommand, "SMI_CMD");
    r.acpiEnable = f.bytes[facp::acpiEnable];
    r.pm1aEventBlock = ioPort(f, facp::pm1aEvent, "PM1a_EVT_BLK");
    r.pm1aControlBlock = ioPort(f, facp::pm1aControl, "PM1a_CNT_BLK");
    r.pm1bControlBlock = ioPort(f, facp::pm1bControl, "PM1b_CNT_BLK");
    r.timerBlock = ioPort(f, facp::pmTimer, "PM_TMR_BLK");
    // 32 when TMR_VAL_EXT is set, otherwise 24.
    r.timerBits = (vq::le32(f.bytes, facp::flags) & facp::timerValueExtended) != 0 ? 32 : 24;
    // A zero field means the FACP names no such block; PM1b control is optional and is not
    // checked.
    if (hw.smiCommand == 0) throw ConfigError(what + " names no SMI command port (SMI_CMD is 0)");
    if (r.pm1aEventBlock == 0) throw ConfigError(what + " names no PM1a event block");
    if (r.pm1aControlBlock == 0) throw ConfigError(what + " names no PM1a control block");
    if (r.timerBlock == 0) throw ConfigError(what + " names no PM timer block");

    // DSDT first, then SSDTs in file-name order; the first block with an `_S5_` package wins.
    std::vector<const AcpiTableFile*> blocks;
    if (const AcpiTableFile* dsdt = findTable(tables, "DSDT")) blocks.push_back(dsdt);
    for (const AcpiTableFile& t : tables)
        if (t.signature == "SSDT") blocks.push_back(&t);
    for (const AcpiTableFile* block : blocks) {
        // Skips the 36-byte header, which checkTable guaranteed every DSDT and SSDT has.
        hw.s5SleepType = amlS5SleepType(std::span<const u8>(block->bytes).subspan(headerBytes));
        if (hw.s5SleepType) break;
    }
    return hw;
}

TwinLayout layOutTwinTables(const std::vector<AcpiTableFile>& tables, u32 base, bool dsdtBelow) {
    const AcpiTableFile* dsdt = findTable(tables, "DSDT");
    const AcpiTableFile* facs = findTable(tables, "FACS");
    const AcpiTableFile& facpFile = *findTable(tables, "FACP");
    // Every table except the DSDT and FACS, the FACP included, in file-name order.
    std::vector<const AcpiTableFile*> listed;
    for (const AcpiTableFile& t : tables)
        if (&t != dsdt && &t != facs) listed.push_back(&t);

    // The RSDT, its header's OEM fields those of the FACP.
    std::vector<u8> rsdt(headerBytes + 4 * listed.size(), 0);
    std::memcpy(rsdt.data(), "RSDT", 4);
    vq::put32(rsdt, 4, static_cast<u32>(rsdt.size()));
    rsdt[8] = 1;
    // Offsets 10 to 27 hold the 6-byte OEM ID, the 8-byte table ID and the 4-byte OEM revision.
    std::memcpy(rsdt.data() + 10, facpFile.bytes.data() + 10, 18);  // OEM ID, table ID, revision
    std::memcpy(rsdt.data() + 28, "VQBD", 4);
    vq::put32(rsdt, 32, 1);

    // Where each goes, in order.
    std::vector<std::pair<const std::vector<u8>*, u32>> placed;
    u32 next = 0;
    // Returns the absolute address. Example: base 0xE0000 with a 0x1234-byte DSDT placed first;
    // the RSDT goes at 0x1240, address 0xE1240.
    auto place = [&](const std::vector<u8>* bytes, u32 alignment) {
        next = alignUp(next, alignment);
        placed.emplace_back(bytes, next);
        const u32 at = next;
        next += static_cast<u32>(bytes->size());
        return base + at;
    };
    u32 dsdtAddress = 0;
    if (dsdt != nullptr && dsdtBelow) dsdtAddress = place(&dsdt->bytes, 16);
    const u32 rsdtAddress = place(&rsdt, 16);
    if (dsdt != nullptr && !dsdtBelow) dsdtAddress = place(&dsdt->bytes, 16);
    // The FACS needs 64-byte alignment; when it is absent, its address stays 0.
    const u32 facsAddress = facs != nullptr ? place(&facs->bytes, 64) : 0;

    // The files' bytes are left unchanged; the patched copy is the one placed in the area.
    std::vector<u8> facpBytes = facpFile.bytes;
    for (std::size_t i = 0; i < listed.size(); ++i) {
        const std::vector<u8>* bytes = listed[i] == &facpFile ? &facpBytes : &listed[i]->bytes;
        vq::put32(rsdt, headerBytes + 4 * i, place(bytes, 16));
    }
    // The checksum byte is zeroed first so the old value is not counted; if the rest sums to 0x37,
    // 0xC9 is stored and the total wraps to 0.
    rsdt[9] = 0;
    rsdt[9] = static_cast<u8>(-byteSum(rsdt));

    // The FACP points at the tables where they now lie.
    auto repoint = [&facpBytes](u32 legacy, u32 extended, u32 address) {
        // X_DSDT at 140 is present only when the FACP has at least 148 bytes.
        const bool hasExtended = facpBytes.size() >= extended + 8 && vq::le64(facpBytes, extended) != 0;
        if (hasExtended) vq::put64(facpBytes, extended, address);
        if (!hasExtended || vq::le32(facpBytes, legacy) != 0) vq::put32(facpBytes, legacy, address);
    };
    repoint(facp::firmwareControl, facp::extendedFirmwareControl, facsAddress);
    repoint(facp::dsdt, facp::extendedDsdt, dsdtAddress);
    facpBytes[9] = 0;
    facpBytes[9] = static_cast<u8>(-byteSum(facpBytes));

    TwinLayout layout;
    layout.rsdt = rsdtAddress;
    // Rounded up to whole pages, and at least one page: next = 0x2345 gives 0x3000 bytes.
    layout.area.assign(alignUp(std::max<u32>(next, 1), page), 0);
    for (const auto& [bytes, at] : placed) std::memcpy(layout.area.data() + at, bytes->data(), bytes->size());
    return layout;
}

}  // namespace vsim
