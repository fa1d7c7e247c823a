/*
 * Keeps the heap as blocks laid end to end from begin_ to end_, each led by a 16-byte Header
 * holding its whole size and a used mark, so stepping by header(at)->bytes visits every block. The
 * constructor makes one free block of the whole aligned range. allocate walks first fit, merging
 * free runs and splitting off the rest; deallocate only clears the mark; holds walks the same
 * chain.
 */
#include "host/dos/heap.hpp"

#include <cstdint>

namespace vqdos {

Heap::Heap(unsigned char* base, std::size_t bytes) {
    // Rounds base up to 16 and the length down to a multiple of 16: base 0x1003 gives start
    // 0x1010.
    const std::uintptr_t start = (reinterpret_cast<std::uintptr_t>(base) + 15) & ~std::uintptr_t{15};
    const std::uintptr_t limit = reinterpret_cast<std::uintptr_t>(base) + bytes;
    if (limit < start + 2 * headerBytes) return;  // too small to hold a block: every allocation fails
    begin_ = reinterpret_cast<unsigned char*>(start);
    end_ = begin_ + ((limit - start) & ~std::uintptr_t{15});
    *header(begin_) = Header{static_cast<std::size_t>(end_ - begin_), 0};
}

unsigned char* Heap::allocate(std::size_t bytes) {
    if (bytes == 0 || begin_ == nullptr) return nullptr;
    if (bytes > static_cast<std::size_t>(end_ - begin_)) return nullptr;
    // The header plus the request rounded up to 16: a request of 20 bytes needs 16 + 32 = 48.
    const std::size_t need = headerBytes + ((bytes + 15) & ~std::size_t{15});
    for (unsigned char* at = begin_; at < end_; at += header(at)->bytes) {
        Header* block = header(at);
        if (block->used != 0) continue;
        // Join the free blocks that follow this one.
        while (at + block->bytes < end_ && header(at + block->bytes)->used == 0)
            block->bytes += header(at + block->bytes)->bytes;
        if (block->bytes < need) continue;
        // Split when the rest can hold a block of its own.
        if (block->bytes - need >= 2 * headerBytes) {
            *header(at + need) = Header{block->bytes - need, 0};
            block->bytes = need;
        }
        block->used = 1;
        return at + headerBytes;
    }
    return nullptr;
}

void Heap::deallocate(unsigned char* block) {
    if (block == nullptr) return;
    header(block - headerBytes)->used = 0;
}

bool Heap::holds(const unsigned char* byte) const {
    for (unsigned char* at = begin_; at != nullptr && at < end_; at += header(at)->bytes) {
        const Header* block = header(at);
        if (block->used != 0 && byte >= at + headerBytes && byte < at + block->bytes) return true;
    }
    return false;
}

}  // namespace vqdos
