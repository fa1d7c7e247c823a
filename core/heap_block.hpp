// A machine heap block that goes back to the heap when the operation that
// asked for it is done, on every way out of it.
#pragma once

#include "core/flash_state.hpp"

namespace vq {

class HeapBlock {
public:
    HeapBlock(Machine& machine, u32 bytes) : machine_(machine), bytes_(machine.allocate(bytes)) {}
    ~HeapBlock() {
        if (bytes_ != nullptr) machine_.deallocate(bytes_);
    }
    HeapBlock(const HeapBlock&) = delete;
    HeapBlock& operator=(const HeapBlock&) = delete;

    // Gives the block back now rather than at the end of the operation.
    void release() {
        if (bytes_ != nullptr) machine_.deallocate(bytes_);
        bytes_ = nullptr;
    }

    explicit operator bool() const { return bytes_ != nullptr; }
    u8* data() const { return bytes_; }

private:
    Machine& machine_;
    u8* bytes_;
};

}  // namespace vq
