/*
 * Answers a program's machine calls (ports, SMI, memory, heap, flash chip choice, video, PCI BIOS,
 * keys and files) from board state, and logs them against the virtual clock. Many entry points
 * first call tick(), which ends the run once the interrupt callback answers true and redraws the
 * live screen now and then; many then advance the virtual clock by a fixed cost. A run ends only
 * by throwing RunEnd from endProcess or end, and both first close and free every file still open.
 * Memory lookups try the selected chip's window below 4 GiB, then the board's regions, then heap
 * blocks. Faults set in the config make allocations, opens, reads and writes fail or come up
 * short, and the log names the fault that did it.
 */
#include "sim/virtual_board.hpp"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <iostream>

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include "sim/board_directory.hpp"
#include "sim/byte_text.hpp"
#include "sim/host_file.hpp"

namespace vsim {

// This is the name an outcome carries in the log's end events. The return after the switch covers
// a value outside the enum, which is named as an exit.
const char* outcomeName(Outcome outcome) {
    switch (outcome) {
        case Outcome::exit: return "exit";
        case Outcome::reset: return "reset";
        case Outcome::globalReset: return "global-reset";
        case Outcome::powerOff: return "power-off";
        case Outcome::waitingForKey: return "waiting-for-key";
        case Outcome::halted: return "halted";
        case Outcome::interrupted: return "interrupted";
    }
    return "exit";
}

namespace {
// What the system said about a failed file operation, as a person reads it.
std::string systemReason(int error) { return error == 0 ? "failed" : std::strerror(error); }

// The shape a VGA BIOS gives the cursor when it sets mode 3 (lines 6 to 7 of the CGA cell).
constexpr u16 modeThreeCursorShape = 0x0607;
// An ISA-style port access takes about a microsecond on a real PC.
constexpr u64 portAccessNs = 1000;
// Entering and leaving SMM costs some tens of microseconds before the handler's own work.
constexpr u64 smiEntryNs = 20000;
}  // namespace

// The screen starts as zeros and the BIOS segment as 0xFF bytes. Both are entered as regions here,
// before any device runs, so a later addMemory that overlaps either one is refused.
VirtualBoard::VirtualBoard(BoardConfig config, std::vector<Chip> chips)
    : config_(std::move(config)),
      chips_(std::move(chips)),
      screen_(screenBytes, 0),
      biosSegment_(biosSegmentBytes, 0xFF) {
    // The configured index is clamped to the last chip: with three chips and selectedChip 5, chip
    // 2 is selected. With no chips it is 0, which lookup never uses because it checks chips_ for
    // emptiness first.
    selected_ = std::min<unsigned>(config_.selectedChip, chips_.empty() ? 0 : chips_.size() - 1);
    cursorShape_ = config_.cursorShape;
    keys_.assign(config_.keys.begin(), config_.keys.end());
    paintDosScreen(config_.dosScreen, screen_, cursorRow_, cursorColumn_);
    regions_.push_back({screenAddress, screenBytes, screen_.data(), "text screen"});
    regions_.push_back({biosSegmentAddress, biosSegmentBytes, biosSegment_.data(), "BIOS segment"});
}

// This frees whatever the run left behind: files still open and heap blocks never freed. Each host
// pointer in blocks_ came from new[] in allocate, so it is released with delete[].
VirtualBoard::~VirtualBoard() {
    for (vq::File* f : openFiles_) {
        if (f->stream) std::fclose(f->stream);
        delete f;
    }
    for (auto& [host, block] : blocks_) delete[] host;
}

// ---------------------------------------------------------------- ports

const VirtualBoard::PortRange* VirtualBoard::findPort(u16 port) const {
    // The scan is linear over the claimed ranges. The test port - first < count avoids computing
    // first + count in 16 bits. For example, a range at 0x60 with count 5 holds 0x60 through 0x64,
    // and port 0x65 gives 5, which is not below 5.
    for (const PortRange& r : ports_)
        if (port >= r.first && port - r.first < r.count) return &r;
    return nullptr;
}

void VirtualBoard::claimPorts(u16 first, u16 count, std::string name, PortHandler handler) {
    // The loop variable is 32-bit so that a range ending at 0xFFFF stops instead of wrapping.
    // Every port of the new range is checked, so a claim that overlaps an earlier one even partly
    // is refused.
    for (u32 p = first; p < u32{first} + count; ++p)
        if (findPort(static_cast<u16>(p)) != nullptr)
            throw ConfigError(config_.file + ": two devices claim port " + hex(p, 4));
    ports_.push_back({first, count, std::move(name), std::move(handler)});
}

u32 VirtualBoard::portRead(u16 port, unsigned width) {
    tick();
    advance(portAccessNs);
    const PortRange* range = findPort(port);
    // Width 4 is a special case because shifting a 32-bit one by 32 is undefined. Width 1 gives
    // 0xFF and width 2 gives 0xFFFF.
    const u32 allOnes = width == 4 ? 0xFFFFFFFFu : (1u << (8 * width)) - 1;
    // A port with no claim, or claimed by a device without a reader, reads as all ones. That read
    // is always logged and counted, whether or not the device is quiet.
    if (range == nullptr || !range->handler.read) {
        log_.add(now_, "port-read", {{"port", hex(port, 4)}, {"width", width}, {"value", hex(allOnes)}, {"device", nullptr}});
        ++counters_["unclaimedPortReads"];
        return allOnes;
    }
    // The device's answer is cut to the access width: a device that answers 0x1234 to a byte read
    // yields 0x34.
    const u32 value = range->handler.read(port, width) & allOnes;
    if (!range->handler.quiet)
        log_.add(now_, "port-read", {{"port", hex(port, 4)}, {"width", width}, {"value", hex(value)}, {"device", range->name}});
    return value;
}

void VirtualBoard::portWrite(u16 port, u32 value, unsigned width) {
    tick();
    advance(portAccessNs);
    const PortRange* range = findPort(port);
    if (range == nullptr || !range->handler.write) {
        // Writes to a port with no claim, or to a device without a writer, are logged, counted and
        // dropped.
        log_.add(now_, "port-write", {{"port", hex(port, 4)}, {"width", width}, {"value", hex(value)}, {"device", nullptr}});
        ++counters_["unclaimedPortWrites"];
        return;
    }
    // The write is logged before the handler runs, so any events the handler logs come after this
    // one.
    if (!range->handler.quiet)
        log_.add(now_, "port-write", {{"port", hex(port, 4)}, {"width", width}, {"value", hex(value)}, {"device", range->name}});
    range->handler.write(port, value, width);
}

u8 VirtualBoard::inPort8(u16 port) { return static_cast<u8>(portRead(port, 1)); }
u16 VirtualBoard::inPort16(u16 port) { return static_cast<u16>(portRead(port, 2)); }
u32 VirtualBoard::inPort32(u16 port) { return portRead(port, 4); }

void VirtualBoard::outPort8(u16 port, u8 value) {
    // Only a byte OUT to the SMI port raises an SMI. A 16-bit OUT to the same port goes through
    // outPort16 to portWrite as an ordinary write.
    if (port == config_.smiPort) {
        // A plain OUT leaves the other registers as whatever they held; the
        // board shows that as zeros, which no firmware block lives at.
        vq::SmiRegisters registers;
        registers.al = value;
        registers.dx = port;
        smiOut(registers);
        return;
    }
    portWrite(port, value, 1);
}

void VirtualBoard::outPort16(u16 port, u16 value) { portWrite(port, value, 2); }

// ---------------------------------------------------------------- SMI

void VirtualBoard::onSmi(u8 command, std::string name, SmiHandler handler) {
    // Each command byte may have one handler; a second registration fails setup with a
    // ConfigError.
    if (smiHandlers_.count(command) != 0)
        throw ConfigError(config_.file + ": two firmware services answer SMI command " + hex(command, 2));
    smiHandlers_[command] = {std::move(name), std::move(handler)};
}

void VirtualBoard::smiOut(const vq::SmiRegisters& registers) {
    // The ordinary byte write that follows does its own tick and time charge, so this path returns
    // before the SMI accounting below.
    if (registers.dx != config_.smiPort) {
        // Not the SMI command port: an ordinary byte write.
        portWrite(registers.dx, registers.al, 1);
        return;
    }
    tick();
    advance(portAccessNs);
    ++counters_["smiCalls"];
    auto it = smiHandlers_.find(registers.al);
    // Every SMI is logged, including one whose byte has no handler, which is logged with a null
    // handler.
    log_.add(now_, "smi", {{"port", hex(registers.dx, 4)},
                           {"al", hex(registers.al, 2)},
                           {"ebx", hex(registers.ebx, 8)},
                           {"ecx", hex(registers.ecx, 8)},
                           {"esi", hex(registers.esi, 8)},
                           {"handler", it == smiHandlers_.end() ? Json(nullptr) : Json(it->second.first)}});
    if (it == smiHandlers_.end()) return;  // no service for this byte: the SMI returns at once
    // A handled SMI costs 1000 ns for the port access plus 20000 ns for entry, so the clock has
    // moved 21000 ns before the handler runs.
    advance(smiEntryNs);
    it->second.second(registers);
}

// ---------------------------------------------------------------- memory

void VirtualBoard::placeInBiosSegment(u32 address, std::span<const u8> bytes, std::string what) {
    // The end is computed in 64 bits so that an address near the top cannot wrap. The structure
    // must lie wholly in 0xF0000-0xFFFFF: 16 bytes at 0xFFFF8 would end at 0x100008 and are
    // refused.
    const u64 end = u64{address} + bytes.size();
    if (address < biosSegmentAddress || end > u64{biosSegmentAddress} + biosSegmentBytes || bytes.empty())
        throw ConfigError(config_.file + ": " + what + " does not fit in the BIOS segment");
    const auto range = [](u64 first, u64 size) { return hex(first, 5) + "-" + hex(first + size - 1, 5); };
    for (const Placed& p : placed_)
        if (address < u64{p.address} + p.size && p.address < end)
            throw ConfigError(config_.file + ": " + what + " at " + range(address, bytes.size()) + " would overlap " +
                              p.what + " at " + range(p.address, p.size));
    // placed_ records only structures placed here; writes made through the biosSegment() span are
    // not checked against it.
    std::copy(bytes.begin(), bytes.end(), biosSegment_.begin() + (address - biosSegmentAddress));
    placed_.push_back({address, static_cast<u32>(bytes.size()), std::move(what)});
}

std::span<u8> VirtualBoard::addMemory(u32 base, u32 size, std::string name, u8 fill) {
    if (size == 0 || u64{base} + size > 0x100000000ull)
        throw ConfigError(config_.file + ": memory area '" + name + "' does not fit below 4 GiB");
    for (const Region& r : regions_)
        if (base < u64{r.base} + r.size && r.base < u64{base} + size)
            throw ConfigError(config_.file + ": memory area '" + name + "' overlaps '" + r.name + "'");
    // Each area lives in its own heap vector held by a unique_ptr, so its data pointer stays put
    // when ownedMemory_ grows. regions_ keeps that raw pointer.
    ownedMemory_.push_back(std::make_unique<std::vector<u8>>(size, fill));
    regions_.push_back({base, size, ownedMemory_.back()->data(), std::move(name)});
    return {ownedMemory_.back()->data(), size};
}

// The whole access must fall inside one area, or the answer is an empty span. The chip window is
// tried first and hides anything else at the same addresses. With a 0x200000-byte chip, the base
// is 0xFFE00000 and 0xFFFFFFF0 lands at chip offset 0x1FFFF0.
std::span<u8> VirtualBoard::lookup(u32 address, u32 length) {
    if (length == 0) return {};
    const u64 end = u64{address} + length;
    if (end > 0x100000000ull) return {};
    if (!chips_.empty()) {
        Chip& chip = chips_[selected_];
        const u64 base = 0x100000000ull - chip.bytes.size();
        if (address >= base) return {chip.bytes.data() + (address - base), length};
    }
    for (const Region& r : regions_)
        if (address >= r.base && end <= u64{r.base} + r.size) return {r.bytes + (address - r.base), length};
    // upper_bound finds the first block that starts above the address. Stepping back gives the
    // last block starting at or below it, which is the only one that can hold the access.
    auto it = blocksByAddress_.upper_bound(address);
    if (it != blocksByAddress_.begin()) {
        --it;
        const Block& block = blocks_.at(it->second);
        if (address >= block.physical && end <= u64{block.physical} + block.size)
            return {const_cast<u8*>(it->second) + (address - block.physical), length};
    }
    return {};
}

// map ticks and answers an empty span silently. firmwareMemory does neither tick, but records a
// fault.
std::span<u8> VirtualBoard::map(u32 address, u32 length) {
    tick();
    return lookup(address, length);
}

std::span<u8> VirtualBoard::firmwareMemory(u32 address, u32 length, std::string_view who) {
    std::span<u8> bytes = lookup(address, length);
    // A zero length answers empty without being a fault.
    if (bytes.empty() && length != 0)
        recordFault(std::string(who) + " touched " + hex(address, 8) + " for " + std::to_string(length) +
                    " bytes, outside every heap block and mapped area");
    return bytes;
}

u8* VirtualBoard::allocate(u32 bytes) {
    tick();
    // The count rises before the fault check, so failed attempts count too. With failFrom 3, the
    // third call and every later one fail.
    ++allocations_;
    const HeapFaults& faults = config_.heapFaults;
    const bool failed = (faults.failFrom != 0 && allocations_ >= faults.failFrom) ||
                        (faults.maxBlock != 0 && bytes > faults.maxBlock);
    // A zero-byte request still gets a one-byte block.
    const u32 size = std::max<u32>(bytes, 1);
    // Blocks are 16-byte aligned with a gap between them, so that an access
    // that runs off one block does not land in the next.
    const u64 physical = (u64{nextPhysical_} + 15) & ~u64{15};
    if (failed || physical + size + 16 > heapLimit) {
        log_.add(now_, "allocate", {{"bytes", bytes}, {"result", nullptr}});
        return nullptr;
    }
    u8* host = new u8[size];
    std::fill_n(host, size, heapFill);
    // Both maps are updated together: blocks_ answers physicalAddress and deallocate, and
    // blocksByAddress_ answers lookup.
    blocks_[host] = {static_cast<u32>(physical), size};
    blocksByAddress_[static_cast<u32>(physical)] = host;
    nextPhysical_ = static_cast<u32>(physical + size + 16);
    log_.add(now_, "allocate", {{"bytes", bytes}, {"address", hex(physical, 8)}});
    return host;
}

void VirtualBoard::deallocate(u8* block) {
    // A pointer that is not the start of a live block, including null, a pointer into a block's
    // middle, or one already freed, is recorded as a fault and nothing is freed.
    auto it = blocks_.find(block);
    if (it == blocks_.end()) {
        recordFault("the program freed a pointer that is not a heap block");
        return;
    }
    log_.add(now_, "free", {{"address", hex(it->second.physical, 8)}});
    blocksByAddress_.erase(it->second.physical);
    blocks_.erase(it);
    delete[] block;
}

u32 VirtualBoard::physicalAddress(const u8* pointer) {
    // This answers for any pointer inside a block, not only its start. std::less gives a total
    // order where comparing unrelated pointers with < does not. For example, host+5 in a block at
    // 0x01000020 maps to 0x01000025; one past the end, or memory outside the heap, maps to 0.
    auto it = blocks_.upper_bound(pointer);
    if (it == blocks_.begin()) return 0;
    --it;
    if (std::less<const u8*>()(pointer, it->first) ||
        !std::less<const u8*>()(pointer, it->first + it->second.size))
        return 0;
    return it->second.physical + static_cast<u32>(pointer - it->first);
}

// ---------------------------------------------------------------- flash chips

void VirtualBoard::selectChip(unsigned index) {
    // An index out of range is recorded as a fault and the current chip stays selected. Only a
    // real change of chip is logged.
    if (index >= chips_.size()) {
        recordFault("chip " + std::to_string(index) + " selected, but the board has " + std::to_string(chips_.size()));
        return;
    }
    if (index != selected_) log_.add(now_, "chip-select", {{"chip", index}});
    selected_ = index;
}

// ---------------------------------------------------------------- video

void VirtualBoard::setVideoMode(u8 mode) {
    tick();
    log_.add(now_, "video-mode", {{"mode", mode}});
    // Other modes are only logged, and the screen is left untouched. Mode 3 fills every cell with
    // a space on attribute 0x07 and homes the cursor.
    if (mode != 3) return;
    for (std::size_t i = 0; i < screen_.size(); i += 2) {
        screen_[i] = ' ';
        screen_[i + 1] = 0x07;
    }
    cursorRow_ = 0;
    cursorColumn_ = 0;
    cursorShape_ = modeThreeCursorShape;
}

// The three cursor calls log but do not tick or advance the clock.
u16 VirtualBoard::getCursorShape() {
    log_.add(now_, "cursor-shape-read", {{"shape", hex(cursorShape_, 4)}});
    return cursorShape_;
}

void VirtualBoard::setCursorShape(u16 shape) {
    log_.add(now_, "cursor-shape", {{"shape", hex(shape, 4)}});
    cursorShape_ = shape;
}

void VirtualBoard::setCursorPosition(u8 row, u8 column) {
    log_.add(now_, "cursor-position", {{"row", row}, {"column", column}});
    cursorRow_ = row;
    cursorColumn_ = column;
}

// ---------------------------------------------------------------- PCI BIOS

vq::PciResult VirtualBoard::pciBios(const vq::PciCall& call) {
    tick();
    advance(portAccessNs);
    vq::PciResult result;
    if (pciBios_) result = pciBios_(call);
    // Only the low 16 bits of ecx are shown as cx.
    log_.add(now_, "pci-bios", {{"ax", hex(call.ax, 4)}, {"bx", hex(call.bx, 4)}, {"cx", hex(call.ecx & 0xFFFF, 4)},
                                {"dx", hex(call.dx, 4)}, {"si", hex(call.si, 4)}, {"di", hex(call.di, 4)},
                                {"ecx", hex(call.ecx, 8)}, {"carry", result.carry}, {"resultBx", hex(result.bx, 4)},
                                {"resultEcx", hex(result.ecx, 8)}});
    return result;
}

// ---------------------------------------------------------------- keyboard

namespace {
// One key from the terminal, raw and unechoed, as DOS function 08h reads it.
int terminalKey() {
    termios saved{};
    // When stdin is not a terminal, tcgetattr fails and no key is read. VMIN 1 with VTIME 0 makes
    // read wait for exactly one byte. The saved settings are restored whether or not the read
    // succeeds.
    if (tcgetattr(STDIN_FILENO, &saved) != 0) return -1;
    termios raw = saved;
    raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    tcsetattr(STDIN_FILENO, TCSANOW, &raw);
    unsigned char c = 0;
    const ssize_t n = ::read(STDIN_FILENO, &c, 1);
    tcsetattr(STDIN_FILENO, TCSANOW, &saved);
    return n == 1 ? c : -1;
}
}  // namespace

u8 VirtualBoard::readKey() {
    tick();
    // The screen is drawn unconditionally, so it shows what the program is waiting on.
    if (liveScreen_) drawLive(true);
    // Scripted keys come first, then the terminal if it is enabled. Otherwise the run ends, so
    // this never returns without a key.
    if (!keys_.empty()) {
        const u8 key = keys_.front();
        keys_.pop_front();
        log_.add(now_, "key", {{"code", key}});
        return key;
    }
    if (terminalKeyboard_) {
        const int key = terminalKey();
        if (key >= 0) {
            log_.add(now_, "key", {{"code", key}, {"from", "terminal"}});
            return static_cast<u8>(key);
        }
    }
    // An interrupt takes precedence over waiting for a key.
    if (interrupted_ && interrupted_()) end(Outcome::interrupted);
    // Nobody will ever press a key: the machine waits for ever.
    end(Outcome::waitingForKey);
}

// ---------------------------------------------------------------- files

namespace {

// A new regular file, or none when anything has the name already (a file, a
// link, a directory, a device): what was there is never truncated.
std::FILE* createNewStream(const char* name) {
    // With O_CREAT and O_EXCL the open fails for any existing name, including a symbolic link even
    // if it is dangling.
    const int descriptor = ::open(name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (descriptor < 0) return nullptr;
    std::FILE* stream = ::fdopen(descriptor, "wb");
    if (stream == nullptr) {
        ::close(descriptor);
        ::unlink(name);
    }
    return stream;
}

}  // namespace

vq::File* VirtualBoard::openFile(const char* name, vq::FileMode mode) {
    tick();
    const bool writing = mode == vq::FileMode::createNew;
    const FileFaults& faults = config_.fileFaults;
    // An injected failure skips the host call entirely, so nothing on disk is touched.
    const bool injected = faults.allOpensFail ||
                          std::find(faults.openFails.begin(), faults.openFails.end(), name) != faults.openFails.end();
    // errno is cleared so that when nothing sets it, the reason reads "failed".
    errno = 0;
    std::FILE* stream = nullptr;
    const char* refusal = nullptr;
    if (!injected) stream = writing ? createNewStream(name) : openRegularFileForReading(name, &refusal);
    Json event = {{"name", byteText(name)}, {"mode", writing ? "new" : "rb"}, {"ok", stream != nullptr}, {"injected", injected}};
    if (stream == nullptr)
        event["reason"] = injected ? "injected by faults.files.openFails" : refusal ? refusal : systemReason(errno);
    log_.add(now_, "file-open", std::move(event));
    if (stream == nullptr) return nullptr;
    // The File belongs to openFiles_ until closeFile, endProcess or end frees it.
    auto* file = new vq::File{stream, name, writing};
    openFiles_.push_back(file);
    return file;
}

void VirtualBoard::seekFile(vq::File* file, vq::SeekOrigin origin) {
    // Only offset zero from the start or the end is possible. The result of fseek is not checked,
    // and the call neither ticks nor logs.
    std::fseek(file->stream, 0, origin == vq::SeekOrigin::end ? SEEK_END : SEEK_SET);
}

u32 VirtualBoard::tellFile(vq::File* file) {
    // A failing ftell is answered as position 0.
    const long position = std::ftell(file->stream);
    return position < 0 ? 0 : static_cast<u32>(position);
}

u32 VirtualBoard::readFile(u8* buffer, u32 size, u32 count, vq::File* file) {
    tick();
    if (size == 0) return 0;
    // The byte count is computed in 64 bits, so size times count cannot overflow.
    u64 wanted = u64{size} * count;
    if (config_.fileFaults.shortReadBytes) {
        const long position = std::ftell(file->stream);
        const u64 limit = *config_.fileFaults.shortReadBytes;
        const u64 at = position < 0 ? 0 : static_cast<u64>(position);
        // shortReadBytes acts as a file position where reads stop. With a limit of 100, a position
        // of 60 and a request of 4×16, only 40 bytes are asked for.
        wanted = at >= limit ? 0 : std::min(wanted, limit - at);
    }
    errno = 0;
    const std::size_t got = std::fread(buffer, 1, wanted, file->stream);
    // The clock advances 10 ns per byte.
    advance(got * 10);  // a disk reads about 100 MB/s
    Json event = {{"name", byteText(file->name)}, {"asked", u64{size} * count}, {"read", got}};
    if (got < u64{size} * count)
        event["reason"] = std::ferror(file->stream) ? systemReason(errno)
                          : got < wanted            ? "end of file"
                                                    : "injected by faults.files.shortReadBytes";
    log_.add(now_, "file-read", std::move(event));
    // A partial item is not counted, though its bytes were consumed: 42 bytes of size 4 report 10
    // items.
    return static_cast<u32>(got / size);
}

u32 VirtualBoard::writeFile(const u8* buffer, u32 size, u32 count, vq::File* file) {
    tick();
    if (size == 0) return 0;
    u64 wanted = u64{size} * count;
    const FileFaults& faults = config_.fileFaults;
    // shortWriteBytes caps each call. diskFullBytes caps the total written over the run, across
    // every file: with a limit of 1000 and 900 already written, a 200-byte write is cut to 100.
    // The inner min keeps the subtraction from going below zero.
    if (faults.shortWriteBytes) wanted = std::min(wanted, *faults.shortWriteBytes);
    if (faults.diskFullBytes) wanted = std::min(wanted, *faults.diskFullBytes - std::min(*faults.diskFullBytes, bytesWritten_));
    errno = 0;
    const std::size_t put = std::fwrite(buffer, 1, wanted, file->stream);
    bytesWritten_ += put;
    advance(put * 10);
    Json event = {{"name", byteText(file->name)}, {"asked", u64{size} * count}, {"written", put}};
    // Writing fewer bytes than allowed means the host failed. Writing fewer than asked, but all
    // that was allowed, means an injected limit.
    if (put < wanted)
        event["reason"] = systemReason(errno);
    else if (put < u64{size} * count)
        event["reason"] = faults.diskFullBytes ? "no space left on device (injected by faults.files.diskFullBytes)"
                                               : "injected by faults.files.shortWriteBytes";
    log_.add(now_, "file-write", std::move(event));
    return static_cast<u32>(put / size);
}

bool VirtualBoard::closeFile(vq::File* file) {
    // A File that is not open is recorded as a fault and left alone.
    auto it = std::find(openFiles_.begin(), openFiles_.end(), file);
    if (it == openFiles_.end()) {
        recordFault("the program closed a file that is not open");
        return false;
    }
    errno = 0;
    const bool ok = std::fclose(file->stream) == 0;
    Json event = {{"name", byteText(file->name)}, {"ok", ok}};
    if (!ok) event["reason"] = systemReason(errno);
    log_.add(now_, "file-close", std::move(event));
    // The File is freed even when fclose fails, so the caller's pointer is dead either way.
    openFiles_.erase(it);
    delete file;
    return ok;
}

bool VirtualBoard::removeFile(const char* name) {
    tick();
    // Removing a file that is still open is recorded as a fault, but the removal is still
    // attempted.
    if (std::any_of(openFiles_.begin(), openFiles_.end(), [&](const vq::File* f) { return f->name == name; }))
        recordFault("the program removed a file it still holds open: " + byteText(name));
    // DOS deletes files, nothing else: a directory, a device or a FIFO under
    // the name stays. A symbolic link to a file is a file's name; deleting it
    // leaves the file it names alone.
    std::error_code error;
    errno = 0;
    // is_regular_file follows a link, so a link to a file passes this check, and then unlink
    // removes only the link.
    const bool regular = std::filesystem::is_regular_file(std::filesystem::path(name), error);
    const bool ok = regular && ::unlink(name) == 0;
    Json event = {{"name", byteText(name)}, {"ok", ok}};
    if (!ok) event["reason"] = regular ? systemReason(errno) : error ? error.message() : "not a regular file";
    log_.add(now_, "file-remove", std::move(event));
    return ok;
}

bool VirtualBoard::renameFile(const char* from, const char* to) {
    tick();
    for (const char* name : {from, to})
        if (std::any_of(openFiles_.begin(), openFiles_.end(), [&](const vq::File* f) { return f->name == name; }))
            recordFault("the program renamed a file it still holds open: " + byteText(name));
    // DOS never renames over a name that is taken, by a file or anything else.
    std::error_code error;
    // symlink_status does not follow links, so a dangling link at the target still counts as
    // taken. std::rename alone would replace an existing target.
    const bool taken = std::filesystem::exists(std::filesystem::symlink_status(std::filesystem::path(to), error));
    // Renaming a name to itself fails, because the target exists. A failed rename is logged
    // without a reason.
    const bool ok = !taken && std::rename(from, to) == 0;
    log_.add(now_, "file-rename", {{"from", byteText(from)}, {"to", byteText(to)}, {"ok", ok}});
    return ok;
}

// ---------------------------------------------------------------- endings

void VirtualBoard::endProcess(u8 code) {
    // DOS closes what the program left open.
    for (vq::File* f : openFiles_) {
        std::fclose(f->stream);
        delete f;
    }
    openFiles_.clear();
    log_.add(now_, "exit", {{"code", code}});
    // The throw unwinds the program to runOnBoard, so nothing after the program's call to
    // endProcess runs.
    throw RunEnd{Outcome::exit, code};
}

// The run ends as halted at once instead of looping, so it always finishes.
void VirtualBoard::spinForever() { end(Outcome::halted); }

// This closes files the same way endProcess does. Outcomes other than an exit carry exit code 0.
void VirtualBoard::end(Outcome outcome) {
    for (vq::File* f : openFiles_) {
        std::fclose(f->stream);
        delete f;
    }
    openFiles_.clear();
    log_.add(now_, "end", {{"outcome", outcomeName(outcome)}});
    throw RunEnd{outcome, 0};
}

// A fault does not stop the run; the texts are kept for the caller to inspect.
void VirtualBoard::recordFault(std::string text) {
    log_.add(now_, "board-fault", {{"text", text}});
    faults_.push_back(std::move(text));
}

// ---------------------------------------------------------------- live screen

void VirtualBoard::tick() {
    // The interrupt is checked on every tick, so any access that ticks can end the run.
    if (interrupted_ && interrupted_()) end(Outcome::interrupted);
    // Ticks are counted only while a live screen is set. Every 1024th tick tries a draw.
    if (!liveScreen_ || (++ticks_ & 0x3FF) != 0) return;
    drawLive(false);
}

void VirtualBoard::drawLive(bool force) {
    using namespace std::chrono;
    const u64 ms = static_cast<u64>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
    // Draws go by the host's wall clock, at most one per 50 ms unless forced, so they never move
    // virtual time.
    if (!force && ms - lastDrawMs_ < 50) return;
    lastDrawMs_ = ms;
    liveScreen_(screen());
}

}  // namespace vsim
