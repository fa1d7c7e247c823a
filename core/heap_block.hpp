// A machine heap block that goes back to the heap when the operation that
// asked for it is done, on every way out of it.
#pragma once

#include "core/flash_state.hpp"

namespace vq {

class HeapBlock {
public:
    // Asks for nothing when `bytes` is 0.
    HeapBlock(Machine& machine, u32 bytes)
        : machine_(machine), asked_(bytes), bytes_(bytes == 0 ? nullptr : machine.allocate(bytes)) {}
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
    // Bytes were asked for and the heap had none.
    bool missing() const { return asked_ != 0 && bytes_ == nullptr; }
    u8* data() const { return bytes_; }

private:
    Machine& machine_;
    u32 asked_;
    u8* bytes_;
};

}  // namespace vq
