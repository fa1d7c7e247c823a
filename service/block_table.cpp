#include "service/block_table.hpp"

#include <algorithm>
#include <span>

#include "core/bytes.hpp"
#include "service/smi_call.hpp"

namespace vq {

namespace {

// The parameter block of commands 0x20 to 0x24.
constexpr u32 paramsBytes = 17;
constexpr std::size_t bufferOffset = 0;    // u32: memory that receives (read) or holds (write) the region; erase 0
// Offset 4, a u32, is reserved and sent as 0.
constexpr std::size_t startOffset = 8;     // u32: the entry's start
constexpr std::size_t lengthOffset = 12;   // u32: the entry's length
constexpr std::size_t statusOffset = 16;   // u8: the firmware's answer, 0 for success

struct RegionFields {
    u32 buffer;
    const LayoutEntry& entry;
};

// Builds a parameter block in a heap block of its own (the firmware needs
// its physical address), sends it and answers its status. Open and close set
// no field; the rest of the block is zero rather than whatever the heap held,
// so the bytes on the wire are the same on every run.
u8 sendParams(Program& program, BlockCommand command, const RegionFields* region) {
    u8* const block = program.machine.allocate(paramsBytes);
    if (block == nullptr) return blockNoAnswer;
    const std::span<u8> params(block, paramsBytes);
    std::fill(params.begin(), params.end(), u8{0});
    if (region != nullptr) {
        put32(params, bufferOffset, region->buffer);  // the reserved word stays 0 from the fill
        put32(params, startOffset, region->entry.start);
        put32(params, lengthOffset, region->entry.length);
    }
    params[statusOffset] = blockNoAnswer;
    blockCall(program, command, block);
    const u8 status = params[statusOffset];
    program.machine.deallocate(block);
    return status;
}

u8 sendRegion(Program& program, BlockCommand command, u32 buffer, const LayoutEntry& entry) {
    const RegionFields fields{buffer, entry};
    return sendParams(program, command, &fields);
}

}  // namespace

void blockCall(Program& program, BlockCommand command, const u8* block) {
    smiCall(program, static_cast<u8>(command), 0, block);
}

u8 blockOpen(Program& program) { return sendParams(program, BlockCommand::open, nullptr); }

u8 blockClose(Program& program) { return sendParams(program, BlockCommand::close, nullptr); }

u8 blockRead(Program& program, u8* buffer, const LayoutEntry& entry) {
    return sendRegion(program, BlockCommand::read, program.machine.physicalAddress(buffer), entry);
}

u8 blockErase(Program& program, const LayoutEntry& entry) { return sendRegion(program, BlockCommand::erase, 0, entry); }

u8 blockWrite(Program& program, const u8* data, const LayoutEntry& entry) {
    return sendRegion(program, BlockCommand::write, program.machine.physicalAddress(data), entry);
}

}  // namespace vq
