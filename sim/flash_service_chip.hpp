// The flash chips as the board firmware drives them: NOR semantics (an erase
// sets whole blocks to 0xFF, programming can only clear bits), the faults the
// board configures, and the time each operation takes. The firmware flash
// service and the block-table firmware share one, so a fault that counts
// attempts counts them whichever interface makes them.
#pragma once

#include <span>
#include <vector>

#include "sim/flash_service_config.hpp"
#include "sim/virtual_board.hpp"

namespace vsim {

class NorFlash {
public:
    NorFlash(VirtualBoard& board, FlashServiceConfig config);

    u32 eraseBlockSize() const { return config_.eraseBlockSize; }

    // Offsets are inside the selected chip; the caller has checked the range.
    void read(u32 offset, std::span<u8> out);
    // Both answer the erase blocks that failed (and were left as they were).
    std::vector<u32> erase(u32 offset, u32 length);
    std::vector<u32> program(u32 offset, std::span<const u8> data);

private:
    // Whether this attempt on the block fails; counts the attempt.
    bool fails(std::vector<BlockFault>& faults, u32 block);
    void holdStuckBits(u32 offset, u32 length);

    VirtualBoard& board_;
    const FlashServiceConfig config_;
    std::vector<BlockFault> eraseFails_;
    std::vector<BlockFault> programFails_;
    std::vector<BadRead> badReads_;  // with their remaining corrupted reads
};

}  // namespace vsim
