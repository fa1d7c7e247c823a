#include "host/dos/runtime.hpp"

#include <cstddef>
#include <new>

#include "host/dos/command_tail.hpp"

namespace {

vqdos::Heap* runtimeHeap = nullptr;
const vqdos::BootInfo* bootInfo = nullptr;

void* allocate(std::size_t bytes) {
    // operator new of zero bytes still answers a distinct pointer.
    return runtimeHeap == nullptr ? nullptr : runtimeHeap->allocate(bytes == 0 ? 1 : bytes);
}

void* allocateOrEnd(std::size_t bytes) {
    void* block = allocate(bytes);
    if (block == nullptr) vqdos::endWithMessage("Velquard: out of memory", 3);
    return block;
}

void release(void* block) {
    if (runtimeHeap != nullptr) runtimeHeap->deallocate(static_cast<unsigned char*>(block));
}

}  // namespace

extern "C" {

using Constructor = void (*)();
extern Constructor __init_array_start[];
extern Constructor __init_array_end[];

// The compiler may turn the loops of these into calls of themselves, so they
// are the string instructions.
void* memcpy(void* destination, const void* source, std::size_t bytes) {
    void* d = destination;
    asm volatile("rep movsb" : "+D"(d), "+S"(source), "+c"(bytes) : : "memory");
    return destination;
}

void* memmove(void* destination, const void* source, std::size_t bytes) {
    auto* d = static_cast<unsigned char*>(destination);
    auto* s = static_cast<const unsigned char*>(source);
    if (d <= s || d >= s + bytes) return memcpy(destination, source, bytes);
    // Overlapping with the destination above: copy from the end down.
    d += bytes - 1;
    s += bytes - 1;
    asm volatile("std\n\trep movsb\n\tcld" : "+D"(d), "+S"(s), "+c"(bytes) : : "memory");
    return destination;
}

void* memset(void* destination, int value, std::size_t bytes) {
    void* d = destination;
    asm volatile("rep stosb" : "+D"(d), "+c"(bytes) : "a"(value) : "memory");
    return destination;
}

int memcmp(const void* left, const void* right, std::size_t bytes) {
    auto* l = static_cast<const unsigned char*>(left);
    auto* r = static_cast<const unsigned char*>(right);
    for (std::size_t i = 0; i < bytes; ++i)
        if (l[i] != r[i]) return l[i] < r[i] ? -1 : 1;
    return 0;
}

void* memchr(const void* bytes, int value, std::size_t count) {
    auto* b = static_cast<const unsigned char*>(bytes);
    for (std::size_t i = 0; i < count; ++i)
        if (b[i] == static_cast<unsigned char>(value)) return const_cast<unsigned char*>(b + i);
    return nullptr;
}

std::size_t strlen(const char* text) {
    std::size_t length = 0;
    while (text[length] != 0) ++length;
    return length;
}

[[noreturn]] void abort() { vqdos::endWithMessage("Velquard stopped: an internal check failed", 3); }

void __cxa_pure_virtual() { abort(); }

// Static objects are never destroyed: the process ends through DOS.
void* __dso_handle = nullptr;
int __cxa_atexit(void (*)(void*), void*, void*) { return 0; }
int atexit(void (*)()) { return 0; }

}  // extern "C"

// <new> declares it; a hosted library would define it.
const std::nothrow_t std::nothrow{};

namespace vqdos {

void endWithMessage(const char* text, vq::u8 code) {
    if (bootInfo != nullptr) {
        // Standard error, then the exit; neither needs the heap.
        const std::size_t length = strlen(text);
        const std::size_t room = bootInfo->transferBytes - 2;
        const std::size_t bytes = length < room ? length : room;
        char* const buffer = reinterpret_cast<char*>(bootInfo->transferBuffer);
        memcpy(buffer, text, bytes);
        memcpy(buffer + bytes, "\r\n", 2);
        realModeCall(*bootInfo, 0x21, {.eax = 0x4000, .ebx = 2, .ecx = static_cast<u32>(bytes + 2), .edx = 0,
                                       .ds = static_cast<u16>(bootInfo->transferSegment)});
        realModeCall(*bootInfo, 0x21, {.eax = 0x4C00u | code});
    }
    for (;;) asm volatile("hlt");
}

std::string_view programPath(const BootInfo& boot) {
    // The environment's segment is at PSP offset 2Ch; the memory control
    // block in the paragraph before the environment says how long it is.
    const auto* const psp = reinterpret_cast<const unsigned char*>(boot.psp);
    const u32 environment = u32(psp[0x2C] | psp[0x2D] << 8) << 4;
    if (environment == 0) return {};
    const auto* const block = reinterpret_cast<const unsigned char*>(environment);
    return programPathFromEnvironment({block, environmentBytes({block - 16, 16})});
}

DosMachine& startHost(const BootInfo& boot) {
    // The heap first, so that a static object's constructor may allocate,
    // and a failure in one can say so.
    static Heap heap(reinterpret_cast<unsigned char*>(boot.heapBase), boot.heapBytes);
    bootInfo = &boot;
    runtimeHeap = &heap;
    for (Constructor* c = __init_array_start; c != __init_array_end; ++c) (*c)();
    static DosMachine machine(boot, heap);
    return machine;
}

}  // namespace vqdos

void* operator new(std::size_t bytes) { return allocateOrEnd(bytes); }
void* operator new[](std::size_t bytes) { return allocateOrEnd(bytes); }
void* operator new(std::size_t bytes, const std::nothrow_t&) noexcept { return allocate(bytes); }
void* operator new[](std::size_t bytes, const std::nothrow_t&) noexcept { return allocate(bytes); }
void operator delete(void* block) noexcept { release(block); }
void operator delete[](void* block) noexcept { release(block); }
void operator delete(void* block, std::size_t) noexcept { release(block); }
void operator delete[](void* block, std::size_t) noexcept { release(block); }
