// The one seam between the utility and the machine it runs on.
//
// Everything the program needs from DOS, the extender, the PC BIOS, the board
// firmware and the hardware goes through this interface and nothing else. The
// virtual board (sim/) implements it on Linux; a DOS backend would implement the
// same operations with IN/OUT, INT 10h, INT 1Ah and INT 21h.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <span>

namespace vq {

using u8 = std::uint8_t;
using u16 = std::uint16_t;
using u32 = std::uint32_t;
using u64 = std::uint64_t;

// Physical addresses are 32 bits; the flash window ends at the top of them,
// so a part of S bytes at the top of the flash starts at addressSpaceTop - S.
inline constexpr u64 addressSpaceTop = u64{1} << 32;

// Registers the firmware reads when it serves the SMI raised by one OUT to the
// SMI command port. The caller fixes all of them for that one instruction.
struct SmiRegisters {
    u8 al = 0;    // command byte
    u16 dx = 0;   // the SMI command port
    u32 ebx = 0;  // address of a request or parameter block
    u32 ecx = 0;  // second value
    u32 esi = 0;  // address of a command block (variable service)
};

// Inputs of one PCI BIOS call (INT 1Ah). The 16-bit CX is the low half of ecx.
struct PciCall {
    u16 ax = 0;
    u16 bx = 0;
    u16 dx = 0;
    u16 si = 0;
    u16 di = 0;
    u32 ecx = 0;
};

struct PciResult {
    bool carry = true;
    u16 bx = 0;
    u32 ecx = 0;
};

// read: an existing file, for reading (DOS open). createNew: a new empty file
// for writing that fails when the name is taken by anything (DOS create new
// file), so a file that exists is never truncated through it.
enum class FileMode { read, createNew };
enum class SeekOrigin { start, end };
struct File;  // opaque; the backend defines it

class Machine {
public:
    virtual ~Machine() = default;

    // I/O ports.
    virtual u8 inPort8(u16 port) = 0;
    virtual u16 inPort16(u16 port) = 0;
    virtual u32 inPort32(u16 port) = 0;
    virtual void outPort8(u16 port, u8 value) = 0;
    virtual void outPort16(u16 port, u16 value) = 0;

    // One byte-wide OUT of AL to DX with the other registers as given.
    virtual void smiOut(const SmiRegisters& registers) = 0;

    // Physical memory: the host view of [address, address + length), or an
    // empty span when any part of the range is not mapped.
    virtual std::span<u8> map(u32 address, u32 length) = 0;

    // Heap blocks the firmware may be given: physicalAddress answers the
    // address the firmware sees for any byte inside a live block, 0 otherwise.
    virtual u8* allocate(u32 bytes) = 0;
    virtual void deallocate(u8* block) = 0;
    virtual u32 physicalAddress(const u8* pointer) = 0;

    // Video BIOS, page 0.
    virtual void setVideoMode(u8 mode) = 0;
    virtual u16 getCursorShape() = 0;
    virtual void setCursorShape(u16 shape) = 0;
    virtual void setCursorPosition(u8 row, u8 column) = 0;

    // PCI BIOS: function in AX.
    virtual PciResult pciBios(const PciCall& call) = 0;

    // Waits for a key and answers its character code, never echoed.
    virtual u8 readKey() = 0;

    // Binary files named as on the command line.
    virtual File* openFile(const char* name, FileMode mode) = 0;
    virtual void seekFile(File* file, SeekOrigin origin) = 0;  // offset 0 from origin
    virtual u32 tellFile(File* file) = 0;
    virtual u32 readFile(u8* buffer, u32 size, u32 count, File* file) = 0;
    virtual u32 writeFile(const u8* buffer, u32 size, u32 count, File* file) = 0;
    // False when what was written did not all reach the file.
    virtual bool closeFile(File* file) = 0;
    // Deletes a closed file; false when it could not be deleted (no such
    // file, or the name is not an ordinary file).
    virtual bool removeFile(const char* name) = 0;
    // Gives a closed file a new name; false, changing nothing, when `to`
    // exists (as DOS's rename, which never replaces a file).
    virtual bool renameFile(const char* from, const char* to) = 0;

    // Ends the process with the exit code. Does not return.
    [[noreturn]] void exitProgram(u8 code) {
        endProcess(code);
        std::abort();  // a backend whose endProcess comes back is broken
    }

    // Spins for ever doing nothing, as after a reset request that the chipset
    // is about to act on. Does not return.
    [[noreturn]] void halt() {
        spinForever();
        std::abort();
    }

protected:
    // The backend's side of exitProgram and halt; neither comes back.
    virtual void endProcess(u8 code) = 0;
    virtual void spinForever() = 0;
};

}  // namespace vq
