// The virtual board: a simulated PC behind the machine interface.
//
// It keeps state the way the hardware does (screen memory, flash chips, port
// devices, firmware handlers), runs on a deterministic virtual clock, logs
// every access of interest, and ends a run by unwinding to runOnBoard() with
// the outcome (exit, reset, power-off, waiting for a key).
#pragma once

#include <cstdio>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/machine.hpp"
#include "sim/board_config.hpp"
#include "sim/event_log.hpp"

namespace vq {
// The backend's open file.
struct File {
    std::FILE* stream = nullptr;
    std::string name;
    bool writing = false;
};
}  // namespace vq

namespace vsim {

// interrupted: the user stopped the host process (Ctrl-C), as a power cut stops a real board.
enum class Outcome { exit, reset, globalReset, powerOff, waitingForKey, halted, interrupted };
const char* outcomeName(Outcome outcome);

// Thrown by the board to end a run; only runOnBoard() catches it.
struct RunEnd {
    Outcome outcome;
    u8 exitCode;
};

// A device's view of the ports it claimed. Widths are 1, 2 or 4 bytes.
struct PortHandler {
    std::function<u32(u16 port, unsigned width)> read;
    std::function<void(u16 port, u32 value, unsigned width)> write;
    bool quiet = false;  // polled registers (timers, status) stay out of the event log
};

using SmiHandler = std::function<void(const vq::SmiRegisters&)>;
using PciBiosHandler = std::function<vq::PciResult(const vq::PciCall&)>;

struct Chip {
    std::string file;  // flash0.bin, flash1.bin
    std::vector<u8> bytes;
    bool changed = false;
};

inline constexpr u32 screenAddress = 0xB8000;
inline constexpr u32 screenBytes = 80 * 25 * 2;
inline constexpr u32 biosSegmentAddress = 0xF0000;
inline constexpr u32 biosSegmentBytes = 0x10000;
inline constexpr u32 heapBase = 0x01000000;
inline constexpr u32 heapLimit = 0x7F000000;
// Every new heap block holds this byte until the program writes it: DOS hands
// out memory as whatever it held before, so a program that relies on zeros
// must fail. No firmware answer of the board uses it.
inline constexpr u8 heapFill = 0xCD;

class VirtualBoard final : public vq::Machine {
public:
    // Chips come from the board directory (or from a test) already sized.
    VirtualBoard(BoardConfig config, std::vector<Chip> chips);
    ~VirtualBoard() override;
    VirtualBoard(const VirtualBoard&) = delete;
    VirtualBoard& operator=(const VirtualBoard&) = delete;

    // ---- the machine interface ----
    u8 inPort8(u16 port) override;
    u16 inPort16(u16 port) override;
    u32 inPort32(u16 port) override;
    void outPort8(u16 port, u8 value) override;
    void outPort16(u16 port, u16 value) override;
    void smiOut(const vq::SmiRegisters& registers) override;
    std::span<u8> map(u32 address, u32 length) override;
    u8* allocate(u32 bytes) override;
    void deallocate(u8* block) override;
    u32 physicalAddress(const u8* pointer) override;
    void setVideoMode(u8 mode) override;
    u16 getCursorShape() override;
    void setCursorShape(u16 shape) override;
    void setCursorPosition(u8 row, u8 column) override;
    vq::PciResult pciBios(const vq::PciCall& call) override;
    u8 readKey() override;
    vq::File* openFile(const char* name, vq::FileMode mode) override;
    void seekFile(vq::File* file, vq::SeekOrigin origin) override;
    u32 tellFile(vq::File* file) override;
    u32 readFile(u8* buffer, u32 size, u32 count, vq::File* file) override;
    u32 writeFile(const u8* buffer, u32 size, u32 count, vq::File* file) override;
    bool closeFile(vq::File* file) override;
    bool removeFile(const char* name) override;
    bool renameFile(const char* from, const char* to) override;
    void endProcess(u8 code) override;
    void spinForever() override;

    // ---- the device side ----
    const BoardConfig& config() const { return config_; }

    // Ports: a device claims a range; unclaimed ports read all ones.
    void claimPorts(u16 first, u16 count, std::string name, PortHandler handler);
    // SMI: a byte written to the board's SMI command port runs the handler
    // registered for that byte, with the registers of that write.
    void onSmi(u8 command, std::string name, SmiHandler handler);
    // PCI BIOS entry; without one every call answers carry set.
    void setPciBios(PciBiosHandler handler) { pciBios_ = std::move(handler); }

    // Physical memory owned by the board (BIOS segment, ACPI area, ...).
    std::span<u8> addMemory(u32 base, u32 size, std::string name, u8 fill = 0);
    std::span<u8> biosSegment() { return {biosSegment_.data(), biosSegment_.size()}; }
    // Puts a firmware structure into the BIOS segment at `address` (inside
    // 0xF0000-0xFFFFF). Two structures never share a byte: one that would
    // overlap an earlier one is refused with a ConfigError naming both.
    void placeInBiosSegment(u32 address, std::span<const u8> bytes, std::string what);
    std::span<u8> screen() { return {screen_.data(), screen_.size()}; }

    // What the firmware sees at a physical address: heap blocks and mapped
    // areas. An access that leaves them is recorded as a board fault and
    // answers an empty span.
    std::span<u8> firmwareMemory(u32 address, u32 length, std::string_view who);

    // Flash chips and the window below 4 GiB that shows the selected one.
    std::vector<Chip>& chips() { return chips_; }
    unsigned selectedChip() const { return selected_; }
    void selectChip(unsigned index);

    // Virtual time in nanoseconds.
    u64 now() const { return now_; }
    void advance(u64 nanoseconds) { now_ += nanoseconds; }

    EventLog& log() { return log_; }
    void recordFault(std::string text);
    const std::vector<std::string>& faults() const { return faults_; }
    std::map<std::string, u64>& counters() { return counters_; }

    // Ends the run with an outcome other than an exit.
    [[noreturn]] void end(Outcome outcome);

    // Cursor as the video BIOS keeps it.
    u8 cursorRow() const { return cursorRow_; }
    u8 cursorColumn() const { return cursorColumn_; }
    u16 cursorShape() const { return cursorShape_; }

    // Keys still scripted.
    std::deque<u8>& keys() { return keys_; }
    // Read keys from the terminal when the script is used up.
    void setTerminalKeyboard(bool on) { terminalKeyboard_ = on; }
    // The run ends as interrupted at the next machine access once this
    // answers true (on the host: once Ctrl-C was pressed).
    void setInterrupt(std::function<bool()> interrupted) { interrupted_ = std::move(interrupted); }
    // Shows the screen while the program runs (a terminal): called now and
    // then as the program works, and whenever it waits for a key.
    void setLiveScreen(std::function<void(std::span<const u8>)> draw) { liveScreen_ = std::move(draw); }

private:
    struct Region {
        u32 base;
        u32 size;
        u8* bytes;
        std::string name;
    };
    struct Placed {
        u32 address;
        u32 size;
        std::string what;
    };
    struct Block {
        u32 physical;
        u32 size;
    };
    struct PortRange {
        u16 first;
        u16 count;
        std::string name;
        PortHandler handler;
    };

    const PortRange* findPort(u16 port) const;
    u32 portRead(u16 port, unsigned width);
    void portWrite(u16 port, u32 value, unsigned width);
    std::span<u8> lookup(u32 address, u32 length);
    void tick();
    void drawLive(bool force);

    BoardConfig config_;
    std::vector<Chip> chips_;
    unsigned selected_ = 0;
    std::vector<u8> screen_;
    std::vector<u8> biosSegment_;
    std::vector<Placed> placed_;  // in the BIOS segment
    std::vector<std::unique_ptr<std::vector<u8>>> ownedMemory_;
    std::vector<Region> regions_;
    std::map<const u8*, Block> blocks_;         // by host address
    std::map<u32, const u8*> blocksByAddress_;  // by physical address
    u32 nextPhysical_ = heapBase;
    u64 allocations_ = 0;
    std::vector<PortRange> ports_;
    std::map<u8, std::pair<std::string, SmiHandler>> smiHandlers_;
    vq::SmiRegisters pendingSmi_{};
    PciBiosHandler pciBios_;
    std::vector<vq::File*> openFiles_;
    u64 bytesWritten_ = 0;
    std::deque<u8> keys_;
    bool terminalKeyboard_ = false;
    std::function<void(std::span<const u8>)> liveScreen_;
    std::function<bool()> interrupted_;
    u64 ticks_ = 0;
    u64 lastDrawMs_ = 0;
    u8 cursorRow_ = 0;
    u8 cursorColumn_ = 0;
    u16 cursorShape_ = 0x0607;
    u64 now_ = 0;
    EventLog log_;
    std::vector<std::string> faults_;
    std::map<std::string, u64> counters_;
};

// Runs a program on the board until it ends. A program that returns instead
// of ending through the machine is recorded as a fault.
struct RunResult {
    Outcome outcome = Outcome::exit;
    u8 exitCode = 0;
};
using ProgramEntry = std::function<void(vq::Machine& machine, int argumentCount, const char* const* arguments)>;
RunResult runOnBoard(VirtualBoard& board, ProgramEntry entry, const std::vector<std::string>& arguments);

}  // namespace vsim

namespace vsim {

// Process exit statuses of the programs on the virtual board (and of
// `vboard run`): the program's own code when it exits, otherwise these.
inline constexpr int statusBoardError = 2;     // the board directory or board.json cannot be used
inline constexpr int statusReset = 10;
inline constexpr int statusGlobalReset = 11;
inline constexpr int statusPowerOff = 12;
inline constexpr int statusWaitingForKey = 13;
inline constexpr int statusHalted = 14;
inline constexpr int statusInterrupted = 130;  // as a shell reports a process ended by SIGINT
inline constexpr int statusBoardFault = 15;    // the program touched memory outside what the board gave it

int processStatus(const RunResult& result, bool boardFaults);

}  // namespace vsim
