#include "platform/sleep_type.hpp"

#include "core/bytes.hpp"
#include "platform/mapped_prefix.hpp"

namespace vq {

namespace {

// AML encodings met in a "Name (_S5, Package () {...})" definition.
constexpr u8 zeroOp = 0x00;
constexpr u8 oneOp = 0x01;
constexpr u8 bytePrefix = 0x0A;
constexpr u8 packageOp = 0x12;

constexpr u32 nameLength = 4;
// Bytes of a package that the sleep type needs: PackageOp, a PkgLength of up
// to four bytes, NumElements and a byte-prefixed first element.
constexpr u32 packageHeadMost = 1 + 4 + 1 + 2;

constexpr u32 rsdtWindow = 0xFFFF;  // offsets searched above the RSDT

namespace dsdt {
constexpr u32 length = 4;
constexpr u32 headerBytes = 36;  // the definition block follows the header
}  // namespace dsdt

// The first element of the package at `offset`, when it is one.
std::optional<u8> firstElement(std::span<const u8> aml, u32 offset) {
    if (!fits(aml, offset, 2) || aml[offset] != packageOp) return std::nullopt;
    const u32 lengthStart = offset + 1;
    const u8 lead = aml[lengthStart];
    const u32 followingBytes = lead >> 6;
    if (!fits(aml, lengthStart, 1 + followingBytes)) return std::nullopt;
    // One byte: six bits of length. Longer: four bits, then whole bytes.
    u32 packageLength = followingBytes == 0 ? (lead & 0x3Fu) : (lead & 0x0Fu);
    for (u32 i = 0; i < followingBytes; ++i)
        packageLength |= static_cast<u32>(aml[lengthStart + 1 + i]) << (4 + 8 * i);

    const u32 countAt = lengthStart + 1 + followingBytes;
    const u32 elementAt = countAt + 1;
    if (!fits(aml, countAt, 2) || aml[countAt] == 0) return std::nullopt;
    const u8 opcode = aml[elementAt];
    const u32 elementBytes = opcode == bytePrefix ? 2 : 1;
    // The element must lie inside the package as well as inside the span.
    if (elementAt + elementBytes - lengthStart > packageLength) return std::nullopt;
    if (opcode == zeroOp) return u8{0};
    if (opcode == oneOp) return u8{1};
    if (opcode == bytePrefix && fits(aml, elementAt, 2)) return aml[elementAt + 1];
    return std::nullopt;
}

std::optional<u8> dsdtSleepType(Machine& machine, u32 address) {
    if (address == 0) return std::nullopt;
    const std::span<const u8> header = machine.map(address, dsdt::headerBytes);
    if (!hasTag(header, 0, "DSDT")) return std::nullopt;
    const u32 length = le32(header, dsdt::length);
    if (length <= dsdt::headerBytes) return std::nullopt;
    const std::span<const u8> table = machine.map(address, length);
    if (table.empty()) return std::nullopt;
    const std::span<const u8> aml = table.subspan(dsdt::headerBytes);
    return findS5SleepType(aml, static_cast<u32>(aml.size()));
}

}  // namespace

std::optional<u8> findS5SleepType(std::span<const u8> aml, u32 searchLength) {
    for (u32 i = 0; i < searchLength && fits(aml, i, nameLength); ++i) {
        if (!hasTag(aml, i, "_S5_")) continue;
        if (const auto type = firstElement(aml, i + nameLength)) return type;
    }
    return std::nullopt;
}

u8 s5SleepType(Program& program, const FacpFields& fields) {
    const std::span<const u8> window =
        mappedPrefix(program.machine, program.state.rsdt, rsdtWindow + nameLength + packageHeadMost);
    if (const auto type = findS5SleepType(window, rsdtWindow)) return *type;
    // Firmware often puts the DSDT below the RSDT, out of the window's reach.
    if (const auto type = dsdtSleepType(program.machine, fields.dsdt)) return *type;
    return 0;
}

}  // namespace vq
