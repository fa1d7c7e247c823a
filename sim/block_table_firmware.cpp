/*
 * Serves block-table SMI commands 0x20 to 0x25, for which installBlockTableFirmware registers one
 * shared BlockTableFirmware when the section exists. Each serve call counts the command and logs
 * one "block-command" event. Command 0x25 fills the program's region table. The others read a
 * 17-byte parameter block addressed by EBX: open and close track a bracket, and read, erase and
 * write pass through region's checks to transfer and the flash. The status byte is then written
 * back unless the config withholds it. State kept between calls is the open flag, the command
 * count and the read faults' remaining failures.
 */
#include "sim/block_table_firmware.hpp"

#include <algorithm>
#include <optional>
#include <string>

#include "sim/block_table_config.hpp"

namespace vsim {

namespace {

// The parameter block of commands 0x20 to 0x24, as the firmware reads it.
constexpr u32 paramsBytes = 17;
// Layout of the parameter block: buffer address, a reserved word that must be 0, flash start,
// length, then the one status byte at offset 16.
constexpr std::size_t bufferAt = 0;
constexpr std::size_t reservedAt = 4;
constexpr std::size_t startAt = 8;
constexpr std::size_t lengthAt = 12;
constexpr std::size_t statusAt = 16;

// The region table of command 0x25.
constexpr std::size_t tableSizeAt = 0;
// Table header: the program's size at 0, the valid byte at 5, a 16-bit count at 6; 9-byte entries
// (start, length, type) begin at 16.
constexpr std::size_t tableValidAt = 5;
constexpr std::size_t tableCountAt = 6;
constexpr std::size_t tableEntriesAt = 16;
constexpr std::size_t tableEntryBytes = 9;

constexpr u8 keptType = 0x7F;  // saved, never erased or written

enum : u8 { openCommand = 0x20, readCommand = 0x21, eraseCommand = 0x22, writeCommand = 0x23, closeCommand = 0x24,
            layoutCommand = 0x25 };

// Status answers: 0 done; refused (a protocol fault, nothing done); failed (the flash failed).
constexpr u8 statusDone = 0x00;
constexpr u8 statusRefused = 0x01;
constexpr u8 statusFailed = 0x02;

// "layout" is the default because only 0x20 to 0x25 are ever registered.
const char* commandName(u8 command) {
    switch (command) {
        case openCommand: return "open";
        case readCommand: return "read";
        case eraseCommand: return "erase";
        case writeCommand: return "write";
        case closeCommand: return "close";
        default: return "layout";
    }
}

u32 get32(std::span<const u8> b, std::size_t at) {
    return u32{b[at]} | u32{b[at + 1]} << 8 | u32{b[at + 2]} << 16 | u32{b[at + 3]} << 24;
}

void set32(std::span<u8> b, std::size_t at, u32 value) {
    for (std::size_t i = 0; i < 4; ++i) b[at + i] = static_cast<u8>(value >> (8 * i));
}

// Two upper-case hex digits per byte, no separators: {0x0A, 0xFF} gives "0AFF".
std::string hexBytes(std::span<const u8> bytes) {
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    for (u8 b : bytes) {
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

class BlockTableFirmware {
public:
    // readFails_ is declared after config_, so it copies the config's faults after config_ has
    // been moved in.
    BlockTableFirmware(VirtualBoard& board, BlockTableConfig config, std::shared_ptr<NorFlash> flash)
        : board_(board), config_(std::move(config)), flash_(std::move(flash)), readFails_(config_.readFails) {}

    void serve(u8 command, const vq::SmiRegisters& registers);

private:
    // The defaults describe success, so `return {}` means done with status 0.
    struct Outcome {
        std::string result = "done";  // done, failed, no-table, ignored, protocol-fault
        u8 status = statusDone;
        std::string note;
    };

    Outcome region(u8 command, std::span<u8> params, Json& event);
    Outcome transfer(u8 command, u32 start, u32 length, u32 buffer, Json& event);
    Outcome fillTable(u32 address, Json& event);
    Outcome protocolFault(std::string note);
    // A fault that is the program's on any board (the bracket, the reserved
    // word): refused as the others, and also a run fault.
    Outcome programFault(std::string note);
    bool overlapsKeptRegion(u32 start, u32 length) const;
    bool readFails(u32 start, u32 length);

    VirtualBoard& board_;
    const BlockTableConfig config_;
    const std::shared_ptr<NorFlash> flash_;
    // A mutable copy whose failure counts go down, while config_ stays unchanged.
    std::vector<RegionReadFault> readFails_;
    u64 commands_ = 0;
    bool open_ = false;
};

void BlockTableFirmware::serve(u8 command, const vq::SmiRegisters& registers) {
    // Counted before the silent check, so silentFrom = 3 serves two commands and ignores the third
    // and all later ones.
    ++commands_;
    ++board_.counters()["blockCommands"];
    Json event = {{"command", hex(command, 2)}, {"operation", commandName(command)}, {"block", hex(registers.ebx, 8)}};
    if (config_.silentFrom != 0 && commands_ >= config_.silentFrom) {
        event["result"] = "ignored";
        event["note"] = "the firmware does not react";
        board_.log().add(board_.now(), "block-command", std::move(event));
        return;
    }
    // The layout command has no parameter block and no status byte; only its event is logged.
    if (command == layoutCommand) {
        const Outcome outcome = fillTable(registers.ebx, event);
        event["result"] = outcome.result;
        if (!outcome.note.empty()) event["note"] = outcome.note;
        board_.log().add(board_.now(), "block-command", std::move(event));
        return;
    }

    const std::span<u8> params = board_.firmwareMemory(registers.ebx, paramsBytes, "block-table firmware");
    // When the block is not program memory, nothing is changed and no status is written.
    if (params.empty()) {
        event["result"] = "ignored";
        event["note"] = "the parameter block is not in memory the program owns";
        board_.log().add(board_.now(), "block-command", std::move(event));
        return;
    }
    // The parameter block is logged as the program sent it, before any status is stored.
    event["raw"] = hexBytes(params);
    Outcome outcome;
    if (command == openCommand) {
        // A second open while already open is accepted without a fault.
        open_ = true;
    } else if (command == closeCommand) {
        // The bracket is closed even after the fault.
        if (!open_) outcome = programFault("close without an open");
        open_ = false;
    } else {
        outcome = region(command, params, event);
    }
    event["result"] = outcome.result;
    if (!outcome.note.empty()) event["note"] = outcome.note;
    if (std::find(config_.statusUnwritten.begin(), config_.statusUnwritten.end(), command) ==
        config_.statusUnwritten.end()) {
        // Written into the program's own parameter block at offset 16.
        params[statusAt] = outcome.status;
        event["status"] = outcome.status;
    } else {
        event["status"] = nullptr;  // left as the program sent it
    }
    board_.log().add(board_.now(), "block-command", std::move(event));
}

BlockTableFirmware::Outcome BlockTableFirmware::protocolFault(std::string note) {
    ++board_.counters()["blockProtocolFaults"];
    return {"protocol-fault", statusRefused, std::move(note)};
}

// Recorded as a run fault, then counted and answered like any protocol fault.
BlockTableFirmware::Outcome BlockTableFirmware::programFault(std::string note) {
    board_.recordFault("block-table firmware: " + note);
    return protocolFault(std::move(note));
}

bool BlockTableFirmware::overlapsKeptRegion(u32 start, u32 length) const {
    if (!config_.regions) return false;
    return std::any_of(config_.regions->begin(), config_.regions->end(), [&](const TableRegion& r) {
        // Half-open ranges compared in 64 bits so start + length cannot wrap; a zero-length
        // request strictly inside a kept region still overlaps and is refused.
        return r.type == keptType && r.length != 0 && start < u64{r.start} + r.length && r.start < u64{start} + length;
    });
}

bool BlockTableFirmware::readFails(u32 start, u32 length) {
    for (RegionReadFault& f : readFails_) {
        // Matches when the offset is in [start, start + length): start 0x100, length 0x10 matches
        // offset 0x10F, since 0xF < 0x10.
        if (f.chip != board_.selectedChip() || f.offset < start || f.offset - start >= length) continue;
        if (!f.failures) return true;
        // An exhausted fault is skipped so that a later entry for the same byte can still apply.
        if (*f.failures == 0) continue;
        --*f.failures;
        return true;
    }
    return false;
}

BlockTableFirmware::Outcome BlockTableFirmware::region(u8 command, std::span<u8> params, Json& event) {
    const u32 buffer = get32(params, bufferAt);
    const u32 start = get32(params, startAt);
    const u32 length = get32(params, lengthAt);
    if (command != eraseCommand) event["buffer"] = hex(buffer, 8);
    event["start"] = hex(start);
    event["length"] = hex(length);

    // The checks run in this order, so a request outside the bracket is a program fault even if
    // its region is also wrong.
    if (!open_) return programFault(std::string(commandName(command)) + " outside an open/close bracket");
    if (get32(params, reservedAt) != 0) return programFault(std::string(commandName(command)) + ": the reserved word is not 0");
    const u64 chipBytes = board_.chips()[board_.selectedChip()].bytes.size();
    // Added in 64 bits so that a start near 0xFFFFFFFF cannot wrap past the check.
    if (u64{start} + length > chipBytes) return protocolFault("the region is not inside the selected chip");
    if (command != readCommand && overlapsKeptRegion(start, length))
        return protocolFault("a type-127 region is never erased or written");
    if (command == eraseCommand && (start % flash_->eraseBlockSize() != 0 || length % flash_->eraseBlockSize() != 0))
        return protocolFault("an erase must cover whole blocks of " + hex(flash_->eraseBlockSize()));
    // A zero length is done without touching the flash or the buffer.
    if (length == 0) return {};
    return transfer(command, start, length, buffer, event);
}

BlockTableFirmware::Outcome BlockTableFirmware::transfer(u8 command, u32 start, u32 length, u32 buffer, Json& event) {
    std::vector<u32> failed;
    if (command == eraseCommand) {
        failed = flash_->erase(start, length);
        ++board_.counters()["blockErases"];
        board_.counters()["blockBytesErased"] += length;
    } else {
        const std::span<u8> memory = board_.firmwareMemory(buffer, length, "block-table firmware");
        if (memory.empty()) return {"ignored", statusRefused, "the buffer is not in memory the program owns"};
        if (command == readCommand) {
            // Tested before the flash read, so a failed read leaves the program's buffer as it
            // was.
            if (readFails(start, length)) return {"failed", statusFailed, "the region could not be read"};
            flash_->read(start, memory);
            ++board_.counters()["blockReads"];
            board_.counters()["blockBytesRead"] += length;
        } else {
            failed = flash_->program(start, memory);
            ++board_.counters()["blockWrites"];
            board_.counters()["blockBytesWritten"] += length;
        }
    }
    // The counters above count attempts, including those where blocks failed.
    if (failed.empty()) return {};
    Json blocks = Json::array();
    // Block indices become byte offsets: block 3 with 0x10000-byte blocks is logged as 0x30000.
    for (u32 b : failed) blocks.push_back(hex(u64{b} * flash_->eraseBlockSize()));
    event["failedBlocks"] = std::move(blocks);
    return {"failed", statusFailed, "the flash failed"};
}

BlockTableFirmware::Outcome BlockTableFirmware::fillTable(u32 address, Json& event) {
    // Only the 16-byte header is mapped first, to learn the size the program states.
    const std::span<u8> header = board_.firmwareMemory(address, tableEntriesAt, "block-table firmware");
    if (header.empty()) return {"ignored", statusRefused, "the table is not in memory the program owns"};
    const u32 size = get32(header, tableSizeAt);
    event["size"] = hex(size);
    if (size < tableEntriesAt) return protocolFault("the table's size leaves no room for its header");
    // The firmware fills as much as the program says it gave; a size beyond
    // the program's buffer shows up as a board fault here.
    const std::span<u8> table = board_.firmwareMemory(address, size, "block-table firmware");
    if (table.empty()) return {"ignored", statusRefused, "the table's size reaches past memory the program owns"};
    // Status done, but the table is left exactly as the program gave it.
    if (!config_.regions) return {"no-table", statusDone, "this firmware supplies no region table"};

    const std::vector<TableRegion>& regions = *config_.regions;
    // Without a configured count, the number of regions is used, capped at 0xFFFF; it may differ
    // from the entries that fit.
    const u16 count = config_.count.value_or(static_cast<u16>(std::min<std::size_t>(regions.size(), 0xFFFF)));
    table[tableValidAt] = config_.valid;
    table[tableCountAt] = static_cast<u8>(count);
    table[tableCountAt + 1] = static_cast<u8>(count >> 8);
    std::size_t written = 0;
    for (const TableRegion& r : regions) {
        const std::size_t at = tableEntriesAt + written * tableEntryBytes;
        // Entries are written only while they fit: a size of 40 fits entries at 16 and 25, but one
        // at 34 would end at 43, so two are written.
        if (at + tableEntryBytes > size) break;
        set32(table, at, r.start);
        set32(table, at + 4, r.length);
        table[at + 8] = r.type;
        ++written;
    }
    event["valid"] = config_.valid;
    event["count"] = count;
    event["entriesWritten"] = written;
    return {};
}

}  // namespace

void installBlockTableFirmware(VirtualBoard& board, std::shared_ptr<NorFlash> flash) {
    BlockTableConfig config = parseBlockTableConfig(board.config());
    // Without the section no handler is registered, and commands 0x20 to 0x25 get no reaction from
    // this firmware.
    if (!config.present) return;
    // One shared instance, so all six handlers see the same open flag, command count and fault
    // counts.
    auto firmware = std::make_shared<BlockTableFirmware>(board, std::move(config), std::move(flash));
    for (u8 command = firstBlockCommand; command <= lastBlockCommand; ++command)
        board.onSmi(command, "block-table firmware",
                    [firmware, command](const vq::SmiRegisters& registers) { firmware->serve(command, registers); });
}

}  // namespace vsim
