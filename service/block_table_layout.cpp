#include "service/block_table_layout.hpp"

#include <algorithm>

namespace vq {

bool queryLayout(Program& program) {
    FlashState& state = program.state;
    u8* const table = program.machine.allocate(LayoutTable::size);
    if (table == nullptr) return false;
    state.layoutTable = table;
    const std::span<u8> bytes(table, LayoutTable::size);
    std::fill(bytes.begin(), bytes.end(), u8{0});
    put32(bytes, LayoutTable::sizeOffset, LayoutTable::size);
    blockCall(program, BlockCommand::layout, table);
    const LayoutTable layout(table);
    return layout.valid() && layout.count() != 0;
}

bool layoutUsable(Program& program) {
    FlashState& state = program.state;
    state.layoutTotal = 0;
    if (state.layoutTable == nullptr) return false;
    const LayoutTable layout(state.layoutTable);
    // A count the buffer cannot hold describes entries that are not there.
    if (!layout.valid() || layout.count() == 0 || layout.count() > LayoutTable::maxEntries) return false;

    bool kept = false;
    u64 total = 0;
    for (u32 i = 0; i < layout.count(); ++i) {
        const LayoutEntry entry = layout.entry(i);
        // Every region is read into or written from the same offsets of a
        // buffer of the flash's size, so one that leaves the flash makes the
        // whole table unfit, empty entries included.
        if (u64{entry.start} + entry.length > state.romSize) return false;
        kept = kept || entry.type == keptRegionType;
        total += entry.length;
    }
    if (!kept || total == 0 || total > 0xFFFFFFFFull) return false;
    state.layoutTotal = static_cast<u32>(total);
    return true;
}

}  // namespace vq
