// The settings of the block-table firmware, from board.json "blockTable".
#pragma once

#include <optional>
#include <vector>

#include "sim/board_config.hpp"

namespace vsim {

// One region as the firmware puts it into the table, unchecked: a board may
// describe regions that leave the flash, to try the program against them.
struct TableRegion {
    u32 start;
    u32 length;
    u8 type;
};

// Reads of the regions holding byte `offset` of `chip` that the firmware
// answers as failed: `failures` of them, or every one when it is absent.
struct RegionReadFault {
    unsigned chip;
    u32 offset;
    std::optional<u64> failures;
};

struct BlockTableConfig {
    bool present = false;                    // the section exists: commands 0x20–0x25 are served
    std::optional<std::vector<TableRegion>> regions;  // absent: the firmware supplies no table
    u8 valid = 1;                            // the table's valid byte
    std::optional<u16> count;                // the count it states; absent: the number of regions
    u64 silentFrom = 0;                      // the n-th command on gets no reaction; 0 never
    std::vector<u8> statusUnwritten;         // commands whose status byte is never written
    std::vector<RegionReadFault> readFails;
};

inline constexpr u8 firstBlockCommand = 0x20;
inline constexpr u8 lastBlockCommand = 0x25;

// Throws ConfigError naming board.json and the key.
BlockTableConfig parseBlockTableConfig(const BoardConfig& board);

}  // namespace vsim
