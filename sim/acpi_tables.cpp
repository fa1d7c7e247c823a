/*
 * Builds the ACPI 1.0 tables of the virtual board as byte vectors. withHeader wraps each body in
 * the 36-byte description header and sets the checksum last, so a body must be complete before it
 * is wrapped. The DSDT holds only Name objects for sleep packages, encoded by appendSleepPackage
 * and appendInteger.
 */
#include "sim/acpi_tables.hpp"

#include <cstring>

#include "core/bytes.hpp"

namespace vsim {

namespace {

constexpr u32 headerBytes = 36;
constexpr u32 facpBytes = 116;  // ACPI 1.0 FADT
constexpr char oemId[] = "VQUARD";
constexpr char oemTableId[] = "VBOARD  ";

void putText(std::vector<u8>& bytes, std::size_t offset, const char* text, std::size_t length) {
    // Copies exactly `length` bytes and no terminating zero: "VBOARD  " fills all 8 bytes of its
    // field.
    std::memcpy(bytes.data() + offset, text, length);
}

// Every byte of a table, the checksum included, sums to 0.
void setChecksum(std::vector<u8>& bytes, std::size_t checksumAt, std::size_t length) {
    // The old checksum is cleared first so it does not count in the sum.
    bytes[checksumAt] = 0;
    u8 sum = 0;
    for (std::size_t i = 0; i < length; ++i) sum = static_cast<u8>(sum + bytes[i]);
    // Negation modulo 256: when the other bytes sum to 0x37, the checksum is 0xC9, and 0x37 + 0xC9
    // wraps to 0.
    bytes[checksumAt] = static_cast<u8>(-sum);
}

// Description header: signature, length, revision, checksum, OEM fields, creator.
std::vector<u8> withHeader(const char (&signature)[5], u8 revision, const std::vector<u8>& body) {
    // Length is the header plus the body: two RSDT entries give 36 + 8 = 44 bytes.
    std::vector<u8> table(headerBytes + body.size(), 0);
    putText(table, 0, signature, 4);
    vq::put32(table, 4, static_cast<u32>(table.size()));
    table[8] = revision;
    putText(table, 10, oemId, 6);
    putText(table, 16, oemTableId, 8);
    vq::put32(table, 24, 1);             // OEM revision
    putText(table, 28, "VQBD", 4);       // creator
    vq::put32(table, 32, 1);             // creator revision
    std::memcpy(table.data() + headerBytes, body.data(), body.size());
    // Must follow every other write, the length included, as the sum covers the whole table.
    setChecksum(table, 9, table.size());
    return table;
}

// One package element the way iasl encodes an integer constant.
void appendInteger(std::vector<u8>& aml, u8 value) {
    constexpr u8 zeroOp = 0x00, oneOp = 0x01, bytePrefix = 0x0A;
    if (value == 0) {
        aml.push_back(zeroOp);
    } else if (value == 1) {
        aml.push_back(oneOp);
    } else {
        // Values 2 to 255 take two bytes, 0 and 1 a single opcode each.
        aml.push_back(bytePrefix);
        aml.push_back(value);
    }
}

// Name (NAME, Package (0x04) {a, a, 0, 0}): NameOp, the name, PackageOp,
// a one-byte PkgLength (it counts itself), NumElements, the elements.
void appendSleepPackage(std::vector<u8>& aml, const char (&name)[5], u8 type) {
    constexpr u8 nameOp = 0x08, packageOp = 0x12;
    std::vector<u8> elements;
    for (u8 value : {type, type, u8{0}, u8{0}}) appendInteger(elements, value);
    aml.push_back(nameOp);
    aml.insert(aml.end(), name, name + 4);
    aml.push_back(packageOp);
    // The PkgLength counts itself, NumElements and the elements: an _S5_ of type 7 encodes as 0A
    // 07 0A 07 00 00, giving 8; the one-byte form holds up to 63.
    aml.push_back(static_cast<u8>(2 + elements.size()));
    aml.push_back(4);
    aml.insert(aml.end(), elements.begin(), elements.end());
}

}  // namespace

std::vector<u8> buildRsdp(u32 rsdtAddress) {
    std::vector<u8> bytes(rsdpBytes, 0);
    putText(bytes, 0, "RSD PTR ", 8);
    putText(bytes, 9, oemId, 6);
    bytes[15] = 0;  // revision 0: ACPI 1.0, no XSDT
    vq::put32(bytes, 16, rsdtAddress);
    // The RSDP has no description header; its checksum at offset 8 covers its rsdpBytes bytes.
    setChecksum(bytes, 8, rsdpBytes);
    return bytes;
}

std::vector<u8> buildRsdt(const std::vector<u32>& tables) {
    std::vector<u8> body(4 * tables.size(), 0);
    // Each entry is a 32-bit physical address, in the order given.
    for (std::size_t i = 0; i < tables.size(); ++i) vq::put32(body, 4 * i, tables[i]);
    return withHeader("RSDT", 1, body);
}

std::vector<u8> buildMadt() {
    std::vector<u8> body(8, 0);
    vq::put32(body, 0, 0xFEE00000);  // local APIC address
    vq::put32(body, 4, 1);           // PC-AT compatible
    return withHeader("APIC", 1, body);
}

std::vector<u8> buildFacp(const FacpContents& f) {
    std::vector<u8> body(facpBytes - headerBytes, 0);
    // Converts a FADT offset, counted from the table's start, to a body offset: 40 becomes 4.
    auto at = [](u32 offset) { return offset - headerBytes; };
    vq::put32(body, at(40), f.dsdt);
    vq::put16(body, at(46), 9);                 // SCI interrupt
    vq::put32(body, at(48), f.smiCommand);
    body[at(52)] = f.acpiEnable;
    // The enable byte with its low bit flipped: 0xA0 gives 0xA1.
    body[at(53)] = static_cast<u8>(f.acpiEnable ^ 1);  // ACPI_DISABLE
    vq::put32(body, at(56), f.pm1aEventBlock);
    vq::put32(body, at(64), f.pm1aControlBlock);
    vq::put32(body, at(68), f.pm1bControlBlock);
    // registerSettings leaves timerBlock 0, so the PM registers place the timer at this same port.
    vq::put32(body, at(76), f.pm1aEventBlock + 8u);  // PM_TMR_BLK
    body[at(88)] = 4;                           // PM1_EVT_LEN
    body[at(89)] = 2;                           // PM1_CNT_LEN
    body[at(91)] = 4;                           // PM_TMR_LEN
    // TMR_VAL_EXT is bit 8 of the flags at offset 112.
    if (f.timer32) vq::put32(body, at(112), 0x100);  // TMR_VAL_EXT
    return withHeader("FACP", 1, body);
}

std::vector<u8> dsdtDefinitions(std::optional<u8> s5SleepType) {
    std::vector<u8> aml;
    // _S0_ is always defined; _S5_ only when a type is given.
    appendSleepPackage(aml, "_S0_", 0);
    if (s5SleepType) appendSleepPackage(aml, "_S5_", *s5SleepType);
    return aml;
}

std::vector<u8> buildDsdt(std::optional<u8> s5SleepType) {
    return withHeader("DSDT", 2, dsdtDefinitions(s5SleepType));
}

}  // namespace vsim
