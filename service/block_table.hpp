// The block-table flash interface: the firmware's second way to the flash,
// region by region, through the SMI command port with command bytes 0x20 to
// 0x25 and 17-byte parameter blocks of its own.
//
// Regions are named by LayoutEntry records of the firmware's region table
// (service/block_table_layout.hpp); their `start` is a byte offset from the
// first byte of the flash, not a physical address.
#pragma once

#include "core/flash_state.hpp"

namespace vq {

enum class BlockCommand : u8 {
    open = 0x20,
    read = 0x21,
    erase = 0x22,
    write = 0x23,
    close = 0x24,
    layout = 0x25,  // EBX names the LayoutTable, not a parameter block
};

// One region of the flash as the region table names it.
struct LayoutEntry {
    u32 start;   // offset from the first byte of the flash, in the image and in a save buffer alike
    u32 length;  // 0: an empty entry
    u8 type;     // keptRegionType: saved, never erased or written
};

inline constexpr u8 keptRegionType = 127;

// The firmware answers 0 for success. Each command presets its status byte
// to blockNoAnswer, which the firmware never answers as success, so a call
// the firmware did not answer reads as a failure; a command whose parameter
// block could not be allocated answers it without sending anything.
inline constexpr u8 blockSuccess = 0;
inline constexpr u8 blockNoAnswer = 0xFF;

// One OUT of the command byte to `smiPort`, EBX the block's address, ECX 0.
void blockCall(Program& program, BlockCommand command, const u8* block);

// Each answers the status byte the firmware left in its parameter block.
u8 blockOpen(Program& program);
u8 blockClose(Program& program);
u8 blockRead(Program& program, u8* buffer, const LayoutEntry& entry);
u8 blockErase(Program& program, const LayoutEntry& entry);
u8 blockWrite(Program& program, const u8* data, const LayoutEntry& entry);

}  // namespace vq
