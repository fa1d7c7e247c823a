/*
 * Implements the flash service reached through SMI. Each command byte's handler reads a 112-byte
 * request block at the address in EBX, logs it, and dispatches on the subcode: a probe answer, a
 * dual-BIOS answer, reads, erases and writes of the NOR flash, or the begin/end bracket. The board
 * configuration decides which command bytes are served besides 0x90, how the probe is answered,
 * when the service falls silent, and after how many chip changes the power is cut. Anchors placed
 * in the BIOS segment at install time give a program the SMI port. Every request that arrives ends
 * in one "flash-request" log event carrying its result.
 */
#include "sim/flash_service.hpp"

#include <algorithm>
#include <memory>

#include "service/handshake.hpp"
#include "sim/flash_service_chip.hpp"
#include "sim/flash_service_config.hpp"

namespace vsim {

namespace {

// The request block as the firmware reads it.
constexpr u32 blockBytes = 112;
// Offsets into the block; every field is a little-endian 32-bit word, except the two four-byte
// tags and the part name, which ends in a zero byte.
constexpr std::size_t tagAt = 0;
constexpr std::size_t subcodeAt = 4;
constexpr std::size_t statusAt = 8;
constexpr std::size_t errorAt = 12;
constexpr std::size_t addressAt = 16;
constexpr std::size_t lengthAt = 20;
constexpr std::size_t bufferAt = 24;
constexpr std::size_t partTagAt = 32;
constexpr std::size_t partNameAt = 40;

// This command byte alone answers the probe, and it is hooked on every board.
constexpr u8 probeCommandByte = 0x90;

// Other subcodes are logged as "unknown" and, once they pass the command-byte and tag checks, are
// ignored.
enum : u32 { probe = 0, dualBios = 1, readRequest = 4, eraseRequest = 5, writeRequest = 6, begin = 7, end = 8, notify = 10 };

const char* requestName(u32 subcode) {
    switch (subcode) {
        case probe: return "probe";
        case dualBios: return "dual-bios-query";
        case readRequest: return "read";
        case eraseRequest: return "erase";
        case writeRequest: return "write";
        case begin: return "begin";
        case end: return "end";
        case notify: return "notify";
        default: return "unknown";
    }
}

// Reads little-endian, so bytes 01 02 03 04 at `at` give 0x04030201.
u32 get32(std::span<const u8> b, std::size_t at) {
    return u32{b[at]} | u32{b[at + 1]} << 8 | u32{b[at + 2]} << 16 | u32{b[at + 3]} << 24;
}

void set32(std::span<u8> b, std::size_t at, u32 value) {
    for (std::size_t i = 0; i < 4; ++i) b[at + i] = static_cast<u8>(value >> (8 * i));
}

std::string hexBytes(std::span<const u8> bytes) {
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    for (u8 b : bytes) {
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

// The tag as text when it is printable, else as hexadecimal bytes.
std::string tagText(std::span<const u8> tag) {
    // Bytes 0x20 to 0x7E count as printable; a single other byte turns the whole tag into hex, so
    // "$QX" followed by 0x00 becomes "24515800".
    if (std::all_of(tag.begin(), tag.end(), [](u8 c) { return c >= 0x20 && c < 0x7F; }))
        return std::string(tag.begin(), tag.end());
    return hexBytes(tag);
}

// Compares only the first four characters; the array's fifth element is the literal's terminator.
bool tagIs(std::span<const u8> block, const char (&tag)[5]) { return std::equal(tag, tag + 4, block.begin() + tagAt); }

class FlashService {
public:
    FlashService(VirtualBoard& board, FlashServiceConfig config, std::shared_ptr<NorFlash> flash)
        : board_(board), config_(std::move(config)), flash_(std::move(flash)) {}

    void serve(u8 command, const vq::SmiRegisters& registers);

private:
    // What became of one request, for the event log.
    struct Outcome {
        std::string result = "done";  // done, answered, no-answer, ignored, protocol-fault
        std::string note;
    };

    Outcome dispatch(u8 command, std::span<u8> block, u32 subcode, Json& event);
    Outcome answerProbe(std::span<u8> block);
    Outcome answerDualBios(std::span<u8> block);
    Outcome transfer(u32 subcode, std::span<u8> block, Json& event);
    // The offset in the selected chip of a flash address range, if the range lies in the chip.
    std::optional<u32> chipOffset(u32 address, u32 length) const;
    Outcome protocolFault(std::string note);
    // A broken begin/end bracket is the program's fault whatever the board,
    // so it also fails the run.
    Outcome bracketFault(const char* request, std::string note);

    // When the probe is answered with the second handshake, transfers must carry "$QX1"; in every
    // other case they must carry "$QXT".
    const char* serviceTag() const { return config_.probeAnswer == ProbeAnswer::second ? "$QX1" : "$QXT"; }

    VirtualBoard& board_;
    const FlashServiceConfig config_;
    const std::shared_ptr<NorFlash> flash_;
    // Counts every request that arrives, including ignored ones and ones whose block lies outside
    // owned memory; "silentFrom" is compared against this count.
    u64 requests_ = 0;
    u64 chipChanges_ = 0;  // erases and writes that reached the chip
    bool powerCut_ = false;
    bool bracketOpen_ = false;
};

// Counts the request before anything else, so with silentFrom 3, requests 1 and 2 are served and
// the third and every later one are ignored.
void FlashService::serve(u8 command, const vq::SmiRegisters& registers) {
    ++requests_;
    ++board_.counters()["flashRequests"];
    Json event = {{"command", hex(command, 2)}, {"block", hex(registers.ebx, 8)}};
    // An empty span means the block is not in memory the program owns, so nothing is decoded and
    // the event only says the request was ignored.
    const std::span<u8> block = board_.firmwareMemory(registers.ebx, blockBytes, "flash service");
    if (block.empty()) {
        event["result"] = "ignored";
        event["note"] = "the request block is not in memory the program owns";
        board_.log().add(board_.now(), "flash-request", std::move(event));
        return;
    }
    const u32 subcode = get32(block, subcodeAt);
    // The block is logged before dispatch, so the event shows the request as the program wrote it
    // rather than the answer.
    event["raw"] = hexBytes(block);
    event["tag"] = tagText(block.subspan(tagAt, 4));
    event["subcode"] = subcode;
    event["request"] = requestName(subcode);
    Outcome outcome;
    // A silentFrom of 0 means the service never falls silent.
    if (config_.silentFrom != 0 && requests_ >= config_.silentFrom)
        outcome = {"ignored", "the service does not react"};
    else
        outcome = dispatch(command, block, subcode, event);
    event["result"] = outcome.result;
    if (!outcome.note.empty()) event["note"] = outcome.note;
    board_.log().add(board_.now(), "flash-request", std::move(event));
    // This runs after the event is logged, so the request that made the change keeps its event.
    // With powerCutAfter 2, power goes off right after the second erase or write, and only once; a
    // value of 0 turns the cut off.
    if (config_.powerCutAfter != 0 && chipChanges_ == config_.powerCutAfter && !powerCut_) {
        // The chip keeps what the cut left; the program never sees an answer.
        powerCut_ = true;
        board_.log().add(board_.now(), "power-cut", {{"afterChanges", chipChanges_}});
        board_.end(vsim::Outcome::powerOff);
    }
}

FlashService::Outcome FlashService::protocolFault(std::string note) {
    ++board_.counters()["flashProtocolFaults"];
    return {"protocol-fault", std::move(note)};
}

// Besides counting a protocol fault, this records a board fault, which fails the run.
FlashService::Outcome FlashService::bracketFault(const char* request, std::string note) {
    board_.recordFault(std::string("flash service: ") + request + " " + note);
    return protocolFault(std::move(note));
}

FlashService::Outcome FlashService::dispatch(u8 command, std::span<u8> block, u32 subcode, Json& event) {
    // The probe is checked before the command list, so it works on 0x90 whatever the list holds;
    // every other subcode needs a command byte from the board's list.
    if (subcode == probe) {
        if (command != probeCommandByte) return protocolFault("the probe is answered only on command byte 0x90");
        if (!tagIs(block, "$BDR")) return {"ignored", "a probe must be headed by \"$BDR\""};
        return answerProbe(block);
    }
    if (std::find(config_.commands.begin(), config_.commands.end(), command) == config_.commands.end())
        return protocolFault("command byte " + hex(command, 2) + " serves only the probe on this board");
    // The dual-BIOS query has its own tag and is checked before the service tag that every
    // remaining request must carry.
    if (subcode == dualBios) {
        if (!tagIs(block, "$RCH")) return {"ignored", "a dual-BIOS query must be headed by \"$RCH\""};
        return answerDualBios(block);
    }
    const char* tag = serviceTag();
    if (!std::equal(tag, tag + 4, block.begin() + tagAt))
        return {"ignored", std::string("the tag is not the service tag \"") + tag + "\""};
    switch (subcode) {
        case readRequest:
        case eraseRequest:
        case writeRequest: return transfer(subcode, block, event);
        case begin:
            // A second begin, or an end without a begin, is a fault and leaves the bracket state
            // unchanged.
            if (bracketOpen_) return bracketFault("begin", "inside an open begin/end bracket");
            bracketOpen_ = true;
            return {};
        case end:
            if (!bracketOpen_) return bracketFault("end", "without a begin");
            bracketOpen_ = false;
            return {};
        case notify: ++board_.counters()["flashNotifies"]; return {};
        default: return {"ignored", "unknown request code"};
    }
}

FlashService::Outcome FlashService::answerProbe(std::span<u8> block) {
    if (config_.probeAnswer == ProbeAnswer::none) return {"no-answer", "the probe is not answered"};
    // The probe answer reuses the request's address, length and buffer words for the ROM BIOS
    // size, the block size and the ROM size.
    set32(block, statusAt, config_.probeAnswer == ProbeAnswer::first ? vq::firstHandshake : vq::secondHandshake);
    if (config_.probeAnswer == ProbeAnswer::second) ++board_.counters()["flashProbeSecondAnswers"];
    set32(block, errorAt, config_.probeError);
    set32(block, addressAt, config_.romBiosSize);
    set32(block, lengthAt, config_.blockSize);
    set32(block, bufferAt, config_.romSize);
    // The part name is written at byte 40, followed by one zero byte.
    if (config_.partTag) {
        std::copy_n("$FPS", 4, block.begin() + partTagAt);
        std::copy(config_.partName.begin(), config_.partName.end(), block.begin() + partNameAt);
        block[partNameAt + config_.partName.size()] = 0;
    }
    return {"answered", ""};
}

FlashService::Outcome FlashService::answerDualBios(std::span<u8> block) {
    if (!config_.dualBiosAnswer) return {"no-answer", "this board does not answer the dual-BIOS query"};
    // The answer is a single byte at the address in the block's buffer field, not in the block
    // itself; the status is set to 0 only when that byte is reachable.
    const std::span<u8> answer = board_.firmwareMemory(get32(block, bufferAt), 1, "flash service");
    if (answer.empty()) return {"ignored", "the answer byte is not in memory the program owns"};
    answer[0] = *config_.dualBiosAnswer;
    set32(block, statusAt, 0);
    return {"answered", ""};
}

// Maps the selected chip to end at 4 GiB: a 0x200000-byte chip starts at 0xFFE00000, so address
// 0xFFE10000 with length 0x1000 gives offset 0x10000. A range that starts below the base or runs
// past 4 GiB gives none; the sum is taken in 64 bits so it cannot wrap.
std::optional<u32> FlashService::chipOffset(u32 address, u32 length) const {
    const u64 chipBytes = board_.chips()[board_.selectedChip()].bytes.size();
    const u64 base = 0x100000000ull - chipBytes;
    if (address < base || u64{address} + length > 0x100000000ull) return std::nullopt;
    return static_cast<u32>(address - base);
}

FlashService::Outcome FlashService::transfer(u32 subcode, std::span<u8> block, Json& event) {
    const u32 address = get32(block, addressAt);
    const u32 length = get32(block, lengthAt);
    event["address"] = hex(address, 8);
    event["length"] = hex(length);
    if (subcode != eraseRequest) event["buffer"] = hex(get32(block, bufferAt), 8);

    const std::optional<u32> offset = chipOffset(address, length);
    if (!offset) return protocolFault("the range is not inside the selected chip");
    // Both the offset and the length must be whole erase blocks; with blocks of 0x10000, offset
    // 0x10000 with length 0x20000 passes, but offset 0x8000 does not.
    if (subcode == eraseRequest && (*offset % config_.eraseBlockSize != 0 || length % config_.eraseBlockSize != 0))
        return protocolFault("an erase must cover whole blocks of " + hex(config_.eraseBlockSize));
    // The firmware does the work anyway; the fault is the caller's.
    Outcome outcome = bracketOpen_ ? Outcome{} : bracketFault(requestName(subcode), "outside a begin/end bracket");
    // A zero-length request still goes through the range checks and the bracket check, but it
    // touches nothing.
    if (length == 0) return outcome;

    std::vector<u32> failed;
    if (subcode == eraseRequest) {
        failed = flash_->erase(*offset, length);
        // Every erase or write that reaches the chip counts toward the power cut, even one with
        // failed blocks; reads do not count.
        ++chipChanges_;
        ++board_.counters()["flashErases"];
        board_.counters()["flashBytesErased"] += length;
    } else {
        const std::span<u8> buffer = board_.firmwareMemory(get32(block, bufferAt), length, "flash service");
        // Any bracket fault has already been recorded and counted here, even though the result now
        // reads "ignored".
        if (buffer.empty()) return {"ignored", "the buffer is not in memory the program owns"};
        if (subcode == readRequest) {
            flash_->read(*offset, buffer);
            ++board_.counters()["flashReads"];
            board_.counters()["flashBytesRead"] += length;
        } else {
            failed = flash_->program(*offset, buffer);
            ++chipChanges_;
            ++board_.counters()["flashWrites"];
            board_.counters()["flashBytesWritten"] += length;
        }
    }
    if (!failed.empty()) {
        Json blocks = Json::array();
        // The chip reports failed erase-block indexes; they are logged as byte offsets, for
        // example index 3 with blocks of 0x10000 becomes "0x30000".
        for (u32 b : failed) blocks.push_back(hex(u64{b} * config_.eraseBlockSize));
        event["failedBlocks"] = std::move(blocks);
    }
    return outcome;
}

// "$ASF", eight zero bytes, the port (little-endian).
std::vector<u8> anchorBytes(u16 port) {
    // For example, port 0xB2 puts 0xB2 at byte 12 and 0x00 at byte 13.
    std::vector<u8> bytes(14, 0);
    bytes[0] = '$';
    bytes[1] = 'A';
    bytes[2] = 'S';
    bytes[3] = 'F';
    bytes[12] = static_cast<u8>(port);
    bytes[13] = static_cast<u8>(port >> 8);
    return bytes;
}

// The first anchor names the board's SMI port and the optional second anchor names its own port,
// each at its configured offset in the BIOS segment; the text names the key for error messages.
void placeAnchors(VirtualBoard& board, const FlashServiceConfig& config) {
    if (config.anchorPresent)
        board.placeInBiosSegment(biosSegmentAddress + config.anchorOffset, anchorBytes(board.config().smiPort),
                                 "the service anchor (key 'flashService.anchorOffset')");
    if (config.secondAnchor)
        board.placeInBiosSegment(biosSegmentAddress + config.secondAnchor->offset, anchorBytes(config.secondAnchor->port),
                                 "the second service anchor (key 'flashService.secondAnchor.offset')");
}

}  // namespace

// The command list is copied first because the configuration is then moved into the service.
// Command 0x90 is always hooked for the probe, and each other configured byte gets its own
// handler. The flash is shared between the service and the caller, which passes it on to other
// installers.
std::shared_ptr<NorFlash> installFlashService(VirtualBoard& board) {
    FlashServiceConfig config = parseFlashServiceConfig(board.config());
    placeAnchors(board, config);
    std::vector<u8> commands = config.commands;
    auto flash = std::make_shared<NorFlash>(board, config);
    auto service = std::make_shared<FlashService>(board, std::move(config), flash);
    // Each handler binds its own command byte, because the service's checks depend on which byte
    // arrived.
    const auto handlerFor = [service](u8 command) {
        return [service, command](const vq::SmiRegisters& registers) { service->serve(command, registers); };
    };
    board.onSmi(probeCommandByte, "flash service", handlerFor(probeCommandByte));
    for (u8 command : commands)
        if (command != probeCommandByte) board.onSmi(command, "flash service", handlerFor(command));
    return flash;
}

}  // namespace vsim
