/*
 * Answers the program's variable calls. serve() maps the 48-byte command block whose address is in
 * ESI and checks that its unused bytes are 0. dispatch() then counts the call, applies any
 * injected failure, maps the parameter block and runs get(), nextName() or set(). The status goes
 * back into byte 1 of the command block, and one event-log entry records the call. Each call finds
 * the store again in the selected chip. Reads and programs go through the shared flash model. Call
 * counters, the store-write count and the power-cut flag persist across calls in the single
 * instance that installVariableService() registers.
 */
#include "sim/variable_service.hpp"

#include <algorithm>
#include <memory>
#include <optional>

#include "sim/flash_service_chip.hpp"
#include "sim/variable_service_config.hpp"
#include "sim/variable_store.hpp"

namespace vsim {

namespace {

// The command block and the two parameter blocks as the firmware reads them.
constexpr u32 commandBytes = 48;
constexpr std::size_t subfunctionAt = 1;  // in: the subfunction; out: the status
// The parameter block's address is a little-endian 32-bit value in bytes 4 to 7. serve() exempts
// these bytes and byte 1 from its zero check.
constexpr std::size_t parametersAt = 4;
constexpr u32 variableBlockBytes = 32;
constexpr u32 nextNameBlockBytes = 24;
// Both parameter blocks share the GUID and name-address offsets. nameSizeAt exists only in the
// 24-byte NextNameBlock, where it takes the place that attributesAt has in the 32-byte
// VariableBlock.
constexpr std::size_t guidAt = 0;
constexpr std::size_t nameAt = 16;
constexpr std::size_t attributesAt = 20;
constexpr std::size_t dataSizeAt = 24;
constexpr std::size_t dataAt = 28;
constexpr std::size_t nameSizeAt = 20;

enum : u8 { getVariable = 1, getNextName = 2, setVariable = 3 };

// The low bytes of the EFI status codes the service answers.
enum : u8 {
    success = 0,
    invalidParameter = 2,
    unsupported = 3,
    bufferTooSmall = 5,
    deviceError = 7,
    outOfResources = 9,
    notFound = 14,
    securityViolation = 26,
};

// Variable attributes.
constexpr u32 nonVolatile = 0x01;
constexpr u32 bootServiceAccess = 0x02;
constexpr u32 runtimeAccess = 0x04;
// If either of these two bits is set, set() answers securityViolation.
constexpr u32 authenticatedWrites = 0x10 | 0x20;

// readName() gives up once 1024 characters have been read without a 0, so the longest name
// accepted has 1023 characters.
constexpr std::size_t longestName = 1024;  // characters a name read from the program may have

// Little-endian: bytes 78 56 34 12 give 0x12345678. The span must hold at + 4 bytes.
u32 get32(std::span<const u8> b, std::size_t at) {
    return u32{b[at]} | u32{b[at + 1]} << 8 | u32{b[at + 2]} << 16 | u32{b[at + 3]} << 24;
}
void set32(std::span<u8> b, std::size_t at, u32 value) {
    for (std::size_t i = 0; i < 4; ++i) b[at + i] = static_cast<u8>(value >> (8 * i));
}
// The 16 GUID bytes are taken in memory order without reordering; only guidText() reorders them,
// and only for the log.
VariableGuid guidIn(std::span<const u8> block) {
    VariableGuid guid;
    std::copy_n(block.begin() + guidAt, guid.size(), guid.begin());
    return guid;
}

const char* requestName(u8 subfunction) {
    switch (subfunction) {
        case getVariable: return "get";
        case getNextName: return "next-name";
        case setVariable: return "set";
        default: return "unknown";
    }
}

// What one call came to, for the status byte and the event log.
struct Answer {
    u8 status = success;
    std::string note;
};

class VariableService {
public:
    VariableService(VirtualBoard& board, VariableServiceConfig config, std::shared_ptr<NorFlash> flash)
        : board_(board), config_(config), flash_(std::move(flash)) {}

    void serve(const vq::SmiRegisters& registers);

private:
    Answer dispatch(u8 subfunction, u32 parameters, Json& event);
    Answer get(std::span<u8> block, Json& event);
    Answer nextName(std::span<u8> block, Json& event);
    Answer endlessName(std::span<u8> block, std::span<u8> buffer, u32 bufferSize, Json& event);
    Answer set(std::span<u8> block, Json& event);
    // The visible variable of that name and GUID.
    static const StoredVariable* find(const VariableStore& store, const VariableGuid& vendor, std::u16string_view name);
    // A zero-ended name at a program address, or none when it does not end in memory the program owns.
    std::optional<std::u16string> readName(u32 address);
    // Programs bytes into the selected chip and checks they hold; false when the flash did not take them.
    bool write(std::size_t offset, std::span<const u8> bytes, const char* what, Json& writes);
    bool markState(const StoredVariable& variable, u8 mask, const char* what, Json& writes);
    // The call is counted before the test. With failFrom 3, calls 1 and 2 go through, and call 3
    // and every later one fail; failed calls are counted too.
    static bool failsNow(u64& calls, u64 failFrom) {
        ++calls;
        return failFrom != 0 && calls >= failFrom;
    }

    std::vector<u8>& chip() { return board_.chips()[board_.selectedChip()].bytes; }
    // The store is parsed afresh on every call, with no cache, so the service always sees an image
    // programmed since the last call.
    std::optional<VariableStore> store() { return findVariableStore(chip()); }

    VirtualBoard& board_;
    const VariableServiceConfig config_;
    const std::shared_ptr<NorFlash> flash_;
    // Store writes are counted only while powerCutAfter is not 0, since write() increments this
    // inside its short-circuited test.
    u64 storeWrites_ = 0;
    // Once set, this stays set: every later write() answers false, and serve() ends the run after
    // logging the call.
    bool powerCut_ = false;
    u64 gets_ = 0;
    u64 nextNames_ = 0;
    u64 endlessNames_ = 0;
    u64 sets_ = 0;
};

// If the command block cannot be mapped, nothing is written back. Otherwise the status lands in
// byte 1, even when a protocol fault was recorded.
void VariableService::serve(const vq::SmiRegisters& registers) {
    ++board_.counters()["variableRequests"];
    Json event = {{"command", hex(variableServiceCommand, 2)}, {"block", hex(registers.esi, 8)}};
    const std::span<u8> command = board_.firmwareMemory(registers.esi, commandBytes, "variable service");
    if (command.empty()) {
        event["result"] = "ignored";
        event["note"] = "the command block is not in memory the program owns";
        board_.log().add(board_.now(), "variable-request", std::move(event));
        return;
    }
    const u8 subfunction = command[subfunctionAt];
    event["subfunction"] = subfunction;
    event["request"] = requestName(subfunction);
    // Every byte but the subfunction and the parameter address is 0 in a well-made command block.
    for (std::size_t i = 0; i < commandBytes; ++i) {
        // Only the first nonzero byte is reported, and the call is still served after the fault is
        // recorded.
        if (i == subfunctionAt || (i >= parametersAt && i < parametersAt + 4) || command[i] == 0) continue;
        ++board_.counters()["variableProtocolFaults"];
        event["protocolFault"] = "byte " + std::to_string(i) + " of the command block is not 0";
        board_.recordFault("variable service: " + event["protocolFault"].get<std::string>());
        break;
    }
    const Answer answer = dispatch(subfunction, get32(command, parametersAt), event);
    command[subfunctionAt] = answer.status;
    event["status"] = answer.status;
    if (!answer.note.empty()) event["note"] = answer.note;
    if (powerCut_) event["note"] = "the power failed after the last write";
    board_.log().add(board_.now(), "variable-request", std::move(event));
    if (powerCut_) {
        // The store keeps what the writes so far left; the program never sees an answer.
        board_.log().add(board_.now(), "power-cut", {{"afterStoreWrites", storeWrites_}});
        board_.end(Outcome::powerOff);
    }
}

// Failure injection comes before the parameter block is mapped, so an injected failure answers
// failStatus even for a block outside owned memory. The counters count every call of their kind.
Answer VariableService::dispatch(u8 subfunction, u32 parameters, Json& event) {
    event["parameters"] = hex(parameters, 8);
    switch (subfunction) {
        case getVariable: {
            ++board_.counters()["variableGets"];
            if (failsNow(gets_, config_.getFailsFrom)) return {config_.failStatus, "injected failure"};
            const std::span<u8> block = board_.firmwareMemory(parameters, variableBlockBytes, "variable service");
            if (block.empty()) return {invalidParameter, "the VariableBlock is not in memory the program owns"};
            return get(block, event);
        }
        case getNextName: {
            ++board_.counters()["variableNextNames"];
            if (failsNow(nextNames_, config_.nextNameFailsFrom)) return {config_.failStatus, "injected failure"};
            const std::span<u8> block = board_.firmwareMemory(parameters, nextNameBlockBytes, "variable service");
            if (block.empty()) return {invalidParameter, "the NextNameBlock is not in memory the program owns"};
            return nextName(block, event);
        }
        case setVariable: {
            ++board_.counters()["variableSets"];
            if (failsNow(sets_, config_.setFailsFrom)) return {config_.failStatus, "injected failure"};
            const std::span<u8> block = board_.firmwareMemory(parameters, variableBlockBytes, "variable service");
            if (block.empty()) return {invalidParameter, "the VariableBlock is not in memory the program owns"};
            return set(block, event);
        }
        default: return {unsupported, "unknown subfunction"};
    }
}

// Matches GUID and name exactly, but only among visible copies, so a deleted or replaced copy is
// never returned.
const StoredVariable* VariableService::find(const VariableStore& store, const VariableGuid& vendor,
                                            std::u16string_view name) {
    for (const StoredVariable* v : visibleVariables(store))
        if (v->vendor == vendor && v->name == name) return v;
    return nullptr;
}

// Each two-byte character is checked against owned memory separately. For example, bytes 41 00 00
// 00 give the name "A".
std::optional<std::u16string> VariableService::readName(u32 address) {
    std::u16string name;
    for (u64 at = address; name.size() < longestName; at += 2) {
        const std::span<u8> c = board_.firmwareMemory(static_cast<u32>(at), 2, "variable service");
        if (c.empty()) return std::nullopt;
        const char16_t character = static_cast<char16_t>(c[0] | c[1] << 8);
        if (character == 0) return name;
        name += character;
    }
    return std::nullopt;
}

// dataSize is overwritten with the variable's size before the capacity test, so a too-small buffer
// still learns the size it needs. For example, capacity 4 for a 10-byte variable writes 10 and
// answers bufferTooSmall without copying.
Answer VariableService::get(std::span<u8> block, Json& event) {
    const VariableGuid vendor = guidIn(block);
    const std::optional<std::u16string> name = readName(get32(block, nameAt));
    event["guid"] = guidText(vendor);
    if (!name) return {invalidParameter, "the name does not end in memory the program owns"};
    event["name"] = narrowText(*name);
    const std::optional<VariableStore> found = store();
    if (!found) return {notFound, "no variable store in the selected chip"};
    const StoredVariable* variable = find(*found, vendor, *name);
    if (variable == nullptr) return {notFound, ""};
    const u32 capacity = get32(block, dataSizeAt);
    set32(block, dataSizeAt, variable->dataSize);
    if (capacity < variable->dataSize) return {bufferTooSmall, ""};
    if (variable->dataSize != 0) {
        const std::span<u8> data = board_.firmwareMemory(get32(block, dataAt), variable->dataSize, "variable service");
        if (data.empty()) return {invalidParameter, "the data buffer is not in memory the program owns"};
        flash_->read(static_cast<u32>(variable->dataOffset), data);
    }
    set32(block, attributesAt, variable->attributes);
    event["size"] = variable->dataSize;
    return {};
}

// The previous name is read from the same buffer the next name is written into. The scan stops at
// the last whole pair: with bufferSize 3, only bytes 0 and 1 are examined, so the 0 must fall
// there.
Answer VariableService::nextName(std::span<u8> block, Json& event) {
    const u32 bufferSize = get32(block, nameSizeAt);
    const std::span<u8> buffer = board_.firmwareMemory(get32(block, nameAt), bufferSize, "variable service");
    if (buffer.empty()) return {invalidParameter, "the name buffer is not in memory the program owns"};
    // The previous name must end inside the buffer the program says it has.
    std::u16string previous;
    bool ended = false;
    for (std::size_t i = 0; i + 1 < buffer.size() && !ended; i += 2) {
        const char16_t c = static_cast<char16_t>(buffer[i] | buffer[i + 1] << 8);
        if (c == 0)
            ended = true;
        else
            previous += c;
    }
    if (!ended) return {invalidParameter, "the previous name does not end inside the name buffer"};
    const std::optional<VariableStore> found = store();
    if (!found) return {notFound, "no variable store in the selected chip"};
    const std::vector<const StoredVariable*> visible = visibleVariables(*found);
    // An endless firmware still answers notFound when there is no store, and still rejects a
    // previous name that does not end in the buffer.
    if (config_.endlessNames == VariableServiceConfig::Endless::fresh) return endlessName(block, buffer, bufferSize, event);
    std::size_t next = 0;
    if (config_.endlessNames == VariableServiceConfig::Endless::same) {
        // The first name again, whatever came before.
    } else if (!previous.empty()) {
        // find() and visible are both built from *found, so current points into the same variables
        // and std::find locates it. An empty previous name starts at index 0.
        const StoredVariable* current = find(*found, guidIn(block), previous);
        if (current == nullptr) return {invalidParameter, "the previous name and GUID are not a variable"};
        next = static_cast<std::size_t>(std::find(visible.begin(), visible.end(), current) - visible.begin()) + 1;
    }
    if (next >= visible.size()) return {notFound, "no more variables"};
    const StoredVariable& variable = *visible[next];
    // This is the name plus its terminator in UTF-16 bytes: "Boot" needs 2 * (4 + 1) = 10.
    const u32 needed = static_cast<u32>(2 * (variable.name.size() + 1));
    // As in get(), the size is written before the size test, so a too-small buffer still learns
    // what it needs.
    set32(block, nameSizeAt, needed);
    if (bufferSize < needed) return {bufferTooSmall, ""};
    for (std::size_t i = 0; i < variable.name.size(); ++i) {
        buffer[2 * i] = static_cast<u8>(variable.name[i]);
        buffer[2 * i + 1] = static_cast<u8>(variable.name[i] >> 8);
    }
    buffer[needed - 2] = 0;
    buffer[needed - 1] = 0;
    // The GUID goes back into the block so the next call passes this name and GUID as its previous
    // pair.
    std::copy(variable.vendor.begin(), variable.vendor.end(), block.begin() + guidAt);
    event["name"] = narrowText(variable.name);
    event["guid"] = guidText(variable.vendor);
    return {};
}

// A name no call gave before, "Endless1", "Endless2", ..., under a GUID of
// its own: an enumeration that keeps asking never hears "not found".
Answer VariableService::endlessName(std::span<u8> block, std::span<u8> buffer, u32 bufferSize, Json& event) {
    // The counter advances even when the buffer proves too small, so a retry gets the next number.
    // "Endless1" needs 2 * (8 + 1) = 18 bytes.
    const std::string name = "Endless" + std::to_string(++endlessNames_);
    const u32 needed = static_cast<u32>(2 * (name.size() + 1));
    set32(block, nameSizeAt, needed);
    if (bufferSize < needed) return {bufferTooSmall, ""};
    for (std::size_t i = 0; i <= name.size(); ++i) {
        buffer[2 * i] = i < name.size() ? static_cast<u8>(name[i]) : u8{0};
        buffer[2 * i + 1] = 0;
    }
    std::fill_n(block.begin() + guidAt, 16, u8{0xE5});
    event["name"] = name;
    return {};
}

// NOR programming only clears bits, so the expected bytes are the old bytes ANDed with the new.
// The write is logged and counted before the check, and the chip is read again after program(), so
// a fault in the flash model shows as a mismatch.
bool VariableService::write(std::size_t offset, std::span<const u8> bytes, const char* what, Json& writes) {
    std::vector<u8> expected(bytes.size());
    for (std::size_t i = 0; i < bytes.size(); ++i) expected[i] = chip()[offset + i] & bytes[i];
    flash_->program(static_cast<u32>(offset), bytes);
    ++board_.counters()["variableStoreWrites"];
    writes.push_back({{"offset", hex(offset, 8)}, {"length", bytes.size()}, {"what", what}});
    // The set goes no further: serve() ends the run once the call is logged.
    if (config_.powerCutAfter != 0 && ++storeWrites_ == config_.powerCutAfter) powerCut_ = true;
    // After the power-cut write, every write answers false, which stops set()'s chain of steps.
    if (powerCut_) return false;
    return std::equal(expected.begin(), expected.end(), chip().begin() + static_cast<std::ptrdiff_t>(offset));
}

// ANDs the mask into the current state byte, so bits cleared by an earlier step stay cleared.
bool VariableService::markState(const StoredVariable& variable, u8 mask, const char* what, Json& writes) {
    const u8 state = static_cast<u8>(chip()[variable.stateOffset] & mask);
    return write(variable.stateOffset, std::span<const u8>(&state, 1), what, writes);
}

// Requests are refused in a fixed order: an unterminated or empty name, data outside owned memory,
// a missing store, then the delete path or the attribute and space checks. answer() attaches the
// writes to the event when there are any.
Answer VariableService::set(std::span<u8> block, Json& event) {
    const VariableGuid vendor = guidIn(block);
    const std::optional<std::u16string> name = readName(get32(block, nameAt));
    event["guid"] = guidText(vendor);
    if (!name) return {invalidParameter, "the name does not end in memory the program owns"};
    event["name"] = narrowText(*name);
    if (name->empty()) return {invalidParameter, "a variable needs a name"};
    const u32 attributes = get32(block, attributesAt);
    const u32 size = get32(block, dataSizeAt);
    event["attributes"] = hex(attributes, 8);
    event["size"] = size;
    std::span<const u8> data;
    if (size != 0) {
        data = board_.firmwareMemory(get32(block, dataAt), size, "variable service");
        if (data.empty()) return {invalidParameter, "the data is not in memory the program owns"};
    }
    const std::optional<VariableStore> found = store();
    if (!found) return {deviceError, "no variable store in the selected chip"};
    const StoredVariable* existing = find(*found, vendor, *name);
    Json writes = Json::array();
    const auto answer = [&](Answer a) {
        if (!writes.empty()) event["writes"] = writes;
        return a;
    };

    // No data or no access attributes: the variable is deleted.
    if (size == 0 || (attributes & (bootServiceAccess | runtimeAccess)) == 0) {
        if (existing == nullptr) return {notFound, ""};
        if (!markState(*existing, variableDeleted, "delete", writes)) return answer({deviceError, "the flash did not take the state"});
        return answer({});
    }
    if ((attributes & authenticatedWrites) != 0) return {securityViolation, "authenticated writes are not served"};
    if ((attributes & nonVolatile) == 0) return {invalidParameter, "the store keeps non-volatile variables only"};
    if (existing != nullptr && existing->attributes != attributes)
        return {invalidParameter, "the attributes differ from the variable's"};
    const std::vector<u8> record = variableRecord(*found, vendor, *name, attributes, data);
    if (config_.storeFull || record.size() > found->end - found->freeSpace) return {outOfResources, "the store is full"};

    // As firmware does it, so that a power failure at any step leaves one
    // valid copy: old copy in transition, new header, header valid, name and
    // data, new copy added, old copy deleted.
    const std::size_t at = found->freeSpace;
    // The state byte sits at offset 2 of the header. The new header goes out with state 0xFF from
    // variableRecord and is then set in two steps.
    const std::size_t stateAt = at + 2;
    const std::span<const u8> bytes(record);
    const u8 headerValid = variableHeaderValidOnly;
    const u8 added = variableAdded;
    // The && chain stops at the first write that fails or meets the power cut. With powerCutAfter
    // 3 and an existing copy, the cut follows "new header valid".
    const bool written =
        (existing == nullptr || markState(*existing, variableInDeletedTransition, "old copy in transition", writes)) &&
        write(at, bytes.first(found->headerSize), "new header", writes) &&
        write(stateAt, std::span<const u8>(&headerValid, 1), "new header valid", writes) &&
        write(at + found->headerSize, bytes.subspan(found->headerSize), "new name and data", writes) &&
        write(stateAt, std::span<const u8>(&added, 1), "new copy added", writes) &&
        (existing == nullptr || markState(*existing, variableDeleted, "old copy deleted", writes));
    // Earlier steps of a failed chain stay in the chip; they are not undone.
    if (!written) return answer({deviceError, "the flash did not take the variable"});
    return answer({});
}

}  // namespace

// When the section marks the service absent, no handler is registered. The handler's copy of the
// shared_ptr keeps the service alive.
void installVariableService(VirtualBoard& board, std::shared_ptr<NorFlash> flash) {
    const VariableServiceConfig config = parseVariableServiceConfig(board.config());
    if (!config.present) return;
    auto service = std::make_shared<VariableService>(board, config, std::move(flash));
    board.onSmi(variableServiceCommand, "variable service",
                [service](const vq::SmiRegisters& registers) { service->serve(registers); });
}

}  // namespace vsim
