// DOS moves file data only through memory below 1 MiB, so a read or write of
// any size goes through the transfer buffer in chunks. The chunking is kept
// apart from the DOS calls so that tests drive it with a DOS of their own.
#pragma once

#include <cstdint>

namespace vqdos {

// What one DOS read or write of a chunk did: the bytes it moved, or a failure
// (carry set: a DOS error code in AX).
struct ChunkResult {
    bool failed = false;
    std::uint32_t moved = 0;
};

struct TransferResult {
    std::uint32_t moved = 0;  // bytes moved in all
    bool failed = false;      // a call failed (not merely a short count)
};

// Moves `total` bytes in chunks of at most `chunkBytes` by calling
// `step(offset, bytes)` for each, in order. Stops after a failed call or a
// short one (end of file on a read, a full disk on a write): what did not
// move is not tried again, so the caller sees what DOS saw.
template <class Step>
TransferResult transferInChunks(std::uint32_t total, std::uint32_t chunkBytes, Step step) {
    TransferResult result;
    while (result.moved < total) {
        const std::uint32_t left = total - result.moved;
        const std::uint32_t bytes = left < chunkBytes ? left : chunkBytes;
        const ChunkResult chunk = step(result.moved, bytes);
        if (chunk.failed) {
            result.failed = true;
            break;
        }
        const std::uint32_t moved = chunk.moved < bytes ? chunk.moved : bytes;
        result.moved += moved;
        if (moved < bytes) break;
    }
    return result;
}

// fread and fwrite answer whole items: size * count bytes are asked for, and
// an overflowing product asks for nothing.
inline bool itemBytes(std::uint32_t size, std::uint32_t count, std::uint32_t& bytes) {
    const std::uint64_t product = std::uint64_t{size} * count;
    if (product > 0xFFFFFFFFu) return false;
    bytes = static_cast<std::uint32_t>(product);
    return true;
}

}  // namespace vqdos
