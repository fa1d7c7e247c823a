#include "host/dos/dos_machine.hpp"

#include <cstring>

#include "host/dos/file_transfer.hpp"

namespace vqdos {

namespace {

u8* linear(u32 address) { return reinterpret_cast<u8*>(address); }

}  // namespace

RealModeCall realModeCall(const BootInfo& boot, u8 interrupt, RealModeCall registers) {
    registers.interrupt = interrupt;
    reinterpret_cast<Gateway>(boot.gateway)(&registers);
    return registers;
}

RealModeCall DosMachine::call(u8 interrupt, RealModeCall registers) {
    return realModeCall(boot_, interrupt, registers);
}

u8 DosMachine::inPort8(u16 port) {
    u8 value;
    asm volatile("inb %1, %0" : "=a"(value) : "Nd"(port));
    return value;
}

u16 DosMachine::inPort16(u16 port) {
    u16 value;
    asm volatile("inw %1, %0" : "=a"(value) : "Nd"(port));
    return value;
}

u32 DosMachine::inPort32(u16 port) {
    u32 value;
    asm volatile("inl %1, %0" : "=a"(value) : "Nd"(port));
    return value;
}

void DosMachine::outPort8(u16 port, u8 value) { asm volatile("outb %0, %1" : : "a"(value), "Nd"(port)); }

void DosMachine::outPort16(u16 port, u16 value) { asm volatile("outw %0, %1" : : "a"(value), "Nd"(port)); }

// The firmware reads the registers as they are at the OUT, so all five are
// inputs of that one instruction. Memory the firmware writes (the request
// block) must be read afresh afterwards: the clobber says so.
void DosMachine::smiOut(const vq::SmiRegisters& r) {
    asm volatile("outb %%al, %%dx" : : "a"(r.al), "d"(r.dx), "b"(r.ebx), "c"(r.ecx), "S"(r.esi) : "memory");
}

// Linear is physical: every address is there. A range that would wrap past
// 4 GiB is the one thing that cannot be given as a span.
std::span<u8> DosMachine::map(u32 address, u32 length) {
    if (length == 0 || u32(address + length - 1) < address) return {};
    return {linear(address), length};
}

u8* DosMachine::allocate(u32 bytes) { return heap_.allocate(bytes); }

void DosMachine::deallocate(u8* block) { heap_.deallocate(block); }

u32 DosMachine::physicalAddress(const u8* pointer) {
    return heap_.holds(pointer) ? static_cast<u32>(reinterpret_cast<std::uintptr_t>(pointer)) : 0;
}

void DosMachine::setVideoMode(u8 mode) { call(0x10, {.eax = mode}); }

u16 DosMachine::getCursorShape() { return static_cast<u16>(call(0x10, {.eax = 0x0300, .ebx = 0}).ecx); }

void DosMachine::setCursorShape(u16 shape) { call(0x10, {.eax = 0x0100, .ecx = shape}); }

void DosMachine::setCursorPosition(u8 row, u8 column) {
    call(0x10, {.eax = 0x0200, .ebx = 0, .edx = u32(row) << 8 | column});
}

vq::PciResult DosMachine::pciBios(const vq::PciCall& pci) {
    const RealModeCall out =
        call(0x1A, {.eax = pci.ax, .ebx = pci.bx, .ecx = pci.ecx, .edx = pci.dx, .esi = pci.si, .edi = pci.di});
    return {.carry = (out.flags & carryFlag) != 0, .bx = static_cast<u16>(out.ebx), .ecx = out.ecx};
}

u8 DosMachine::readKey() { return static_cast<u8>(call(0x16, {.eax = 0x0000}).eax); }

bool DosMachine::putName(const char* name, u32 offset) {
    const std::size_t length = std::strlen(name);
    if (offset >= boot_.transferBytes || length + 1 > boot_.transferBytes - offset) return false;
    std::memcpy(linear(boot_.transferBuffer + offset), name, length + 1);
    return true;
}

vq::File* DosMachine::openFile(const char* name, vq::FileMode mode) {
    vq::File* file = nullptr;
    for (vq::File& f : files_)
        if (!f.open) {
            file = &f;
            break;
        }
    if (file == nullptr || !putName(name)) return nullptr;
    const u16 segment = static_cast<u16>(boot_.transferSegment);
    // Reading opens for reading only, so a read-only image opens; a new file
    // is made by "create new file", which fails on any name already taken.
    const RealModeCall out = mode == vq::FileMode::read
                                 ? dos({.eax = 0x3D00, .edx = 0, .ds = segment})
                                 : dos({.eax = 0x5B00, .ecx = 0, .edx = 0, .ds = segment});
    if (out.flags & carryFlag) return nullptr;
    *file = vq::File{static_cast<u16>(out.eax), true, false};
    return file;
}

void DosMachine::seekFile(vq::File* file, vq::SeekOrigin origin) {
    const u32 method = origin == vq::SeekOrigin::start ? 0 : 2;
    dos({.eax = 0x4200 | method, .ebx = file->handle, .ecx = 0, .edx = 0});
}

u32 DosMachine::tellFile(vq::File* file) {
    const RealModeCall out = dos({.eax = 0x4201, .ebx = file->handle, .ecx = 0, .edx = 0});
    if (out.flags & carryFlag) return 0;
    return (out.edx & 0xFFFF) << 16 | (out.eax & 0xFFFF);
}

u32 DosMachine::readFile(u8* buffer, u32 size, u32 count, vq::File* file) {
    u32 bytes = 0;
    if (size == 0 || !itemBytes(size, count, bytes)) return 0;
    const TransferResult result = transferInChunks(bytes, boot_.transferBytes, [&](u32 offset, u32 chunk) {
        const RealModeCall out = dos({.eax = 0x3F00, .ebx = file->handle, .ecx = chunk, .edx = 0,
                                      .ds = static_cast<u16>(boot_.transferSegment)});
        if (out.flags & carryFlag) return ChunkResult{true, 0};
        const u32 moved = out.eax & 0xFFFF;
        std::memcpy(buffer + offset, linear(boot_.transferBuffer), moved < chunk ? moved : chunk);
        return ChunkResult{false, moved};
    });
    return result.moved / size;
}

u32 DosMachine::writeFile(const u8* buffer, u32 size, u32 count, vq::File* file) {
    u32 bytes = 0;
    if (size == 0 || !itemBytes(size, count, bytes)) return 0;
    const TransferResult result = transferInChunks(bytes, boot_.transferBytes, [&](u32 offset, u32 chunk) {
        std::memcpy(linear(boot_.transferBuffer), buffer + offset, chunk);
        const RealModeCall out = dos({.eax = 0x4000, .ebx = file->handle, .ecx = chunk, .edx = 0,
                                      .ds = static_cast<u16>(boot_.transferSegment)});
        if (out.flags & carryFlag) return ChunkResult{true, 0};
        return ChunkResult{false, out.eax & 0xFFFF};
    });
    if (result.moved < bytes) file->failed = true;
    return result.moved / size;
}

bool DosMachine::closeFile(vq::File* file) {
    const RealModeCall out = dos({.eax = 0x3E00, .ebx = file->handle});
    const bool written = !file->failed && (out.flags & carryFlag) == 0;
    *file = vq::File{};
    return written;
}

bool DosMachine::removeFile(const char* name) {
    if (!putName(name)) return false;
    const RealModeCall out = dos({.eax = 0x4100, .edx = 0, .ds = static_cast<u16>(boot_.transferSegment)});
    return (out.flags & carryFlag) == 0;
}

// Both names go into the transfer buffer, the new one in its second half;
// DOS renames within a drive and never over an existing file.
bool DosMachine::renameFile(const char* from, const char* to) {
    const u32 half = boot_.transferBytes / 2;
    if (!putName(from, 0) || std::strlen(from) + 1 > half || !putName(to, half)) return false;
    const u16 segment = static_cast<u16>(boot_.transferSegment);
    const RealModeCall out = dos({.eax = 0x5600, .edx = 0, .edi = half, .ds = segment, .es = segment});
    return (out.flags & carryFlag) == 0;
}

void DosMachine::endProcess(u8 code) { dos({.eax = 0x4C00u | code}); }

// Interrupts are off in the program, so this stays until the chipset acts.
void DosMachine::spinForever() {
    for (;;) asm volatile("hlt");
}

}  // namespace vqdos
