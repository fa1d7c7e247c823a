#include "platform/acpi_tables.hpp"

#include <cstring>

#include "core/bytes.hpp"
#include "platform/mapped_prefix.hpp"

namespace vq {

std::optional<FacpFields> readFacp(Machine& machine, u32 address) {
    const std::span<const u8> table = machine.map(address, facp::bytesRead);
    if (!hasTag(table, 0, "FACP")) return std::nullopt;
    FacpFields fields;
    fields.dsdt = le32(table, facp::dsdt);
    fields.smiCommandPort = le16(table, facp::smiCommand);
    fields.acpiEnable = le8(table, facp::acpiEnable);
    fields.pm1aEventPort = le16(table, facp::pm1aEventBlock);
    fields.pm1aControlPort = le16(table, facp::pm1aControlBlock);
    fields.pm1bControlPort = le16(table, facp::pm1bControlBlock);
    return fields;
}

namespace {

// Every byte offset of the segment is a candidate, not only paragraph
// boundaries; a signature must lie wholly inside the segment.
std::optional<u32> findRsdp(Machine& machine) {
    const std::span<const u8> segment = machine.map(rsdp::searchBase, rsdp::searchLength + 1);
    for (u32 i = 0; i < rsdp::searchLength; ++i) {
        if (!fits(segment, i, rsdp::signatureLength)) break;
        if (std::memcmp(segment.data() + i, rsdp::signature, rsdp::signatureLength) == 0)
            return rsdp::searchBase + i;
    }
    return std::nullopt;
}

// The first RSDT entry that leads to a FACP. An entry is read only when all
// four of its bytes lie inside the table's stated length and in mapped
// memory: a length that runs past what is mapped costs only the entries
// beyond, as the entries are read in order.
std::optional<u32> findFacp(Machine& machine, u32 rsdtAddress) {
    const std::span<const u8> header = machine.map(rsdtAddress, rsdt::length + 4);
    if (header.empty()) return std::nullopt;
    const u32 length = le32(header, rsdt::length);
    if (length <= rsdt::entries) return std::nullopt;
    const std::span<const u8> table = mappedPrefix(machine, rsdtAddress, length);
    for (u32 offset = rsdt::entries; fits(table, offset, 4); offset += 4) {
        const u32 entry = le32(table, offset);
        if (readFacp(machine, entry)) return entry;
    }
    return std::nullopt;
}

}  // namespace

void acpiLocate(Program& program) {
    Machine& machine = program.machine;
    FlashState& state = program.state;

    if (const auto found = findRsdp(machine)) state.rsdp = *found;
    if (state.rsdp == 0) return;

    const std::span<const u8> pointer = machine.map(state.rsdp, rsdp::bytesRead);
    if (pointer.empty()) return;
    state.rsdt = le32(pointer, rsdp::rsdtAddress);

    if (const auto found = findFacp(machine, state.rsdt)) state.facp = *found;
    if (state.facp == 0) return;
    if (const auto fields = readFacp(machine, state.facp)) state.pm1aEvtPort = fields->pm1aEventPort;
}

}  // namespace vq
