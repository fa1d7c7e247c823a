// The DOS host's heap over the extended memory the start-up took: every
// block the program allocates, the ones it gives the firmware included, and
// the runtime's operator new. First fit over blocks laid end to end; a freed
// block joins free neighbours when the next search walks past them. The
// program holds a handful of blocks at a time, so a walk is short.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vqdos {

class Heap {
public:
    // Blocks and their contents are 16-byte aligned within [base, base + bytes).
    Heap(unsigned char* base, std::size_t bytes);

    // nullptr when no free block is large enough (or bytes is 0).
    unsigned char* allocate(std::size_t bytes);
    // A null pointer is ignored.
    void deallocate(unsigned char* block);
    // True when the byte lies inside the contents of a live block.
    bool holds(const unsigned char* byte) const;

private:
    struct Header {
        std::size_t bytes;  // the whole block, header included
        std::size_t used;
    };
    static constexpr std::size_t headerBytes = 16;
    static_assert(sizeof(Header) <= headerBytes);

    Header* header(unsigned char* at) const { return reinterpret_cast<Header*>(at); }

    unsigned char* begin_ = nullptr;
    unsigned char* end_ = nullptr;
};

}  // namespace vqdos
