/*
 * Reads board.json "blockTable" into a BlockTableConfig. Without the section, `present` stays
 * false and every other field keeps its default. Region values are bounded only by their field
 * sizes, not by the flash, while `statusUnwritten` is restricted to commands that have a status
 * byte.
 */
#include "sim/block_table_config.hpp"

#include "sim/event_log.hpp"

namespace vsim {

namespace {

// Bounds start and length so that the narrowing casts to u32 keep every value.
constexpr u64 u32Max = 0xFFFFFFFFull;
constexpr u8 closeCommand = 0x24;  // the last command with a status byte

// A "regions" key that is not a list fails; an empty list still gives a table with no entries.
std::vector<TableRegion> regions(const Section& section) {
    if (!section.raw("regions").is_array()) section.fail("regions", "expected a list");
    std::vector<TableRegion> out;
    for (const Section& s : section.objects("regions"))
        out.push_back({static_cast<u32>(s.number("start", u32Max)), static_cast<u32>(s.number("length", u32Max)),
                       static_cast<u8>(s.number("type", 0xFF))});
    return out;
}

std::vector<u8> statusUnwritten(const Section& faults) {
    std::vector<u8> out;
    // Layout, 0x25, is excluded because its table has no status byte.
    for (u64 command : faults.numbers("statusUnwritten", 0xFF)) {
        if (command < firstBlockCommand || command > closeCommand)
            faults.fail("statusUnwritten", hex(command, 2) + " has no status byte; expected 0x20 to 0x24");
        out.push_back(static_cast<u8>(command));
    }
    return out;
}

}  // namespace

BlockTableConfig parseBlockTableConfig(const BoardConfig& board) {
    BlockTableConfig c;
    c.present = board.document.contains("blockTable");
    if (!c.present) return c;
    const Section section = board.section("blockTable");
    if (section.has("regions")) c.regions = regions(section);
    // When the key is absent, the default valid byte of 1 is kept.
    c.valid = static_cast<u8>(section.numberOr("valid", c.valid, 0xFF));
    if (section.has("count")) c.count = static_cast<u16>(section.number("count", 0xFFFF));

    const Section faults = section.object("faults");
    // 0, the default, turns the silent mode off.
    c.silentFrom = faults.numberOr("silentFrom", 0, ~0ull);
    c.statusUnwritten = statusUnwritten(faults);
    for (const Section& s : faults.objects("readFails")) {
        RegionReadFault f;
        // The chip defaults to 0; the offset must lie inside that chip, so the chip is read first.
        f.chip = static_cast<unsigned>(s.numberOr("chip", 0, board.chips.size() - 1));
        f.offset = static_cast<u32>(s.number("offset", board.chips[f.chip].size - 1));
        if (s.has("failures")) f.failures = s.number("failures", ~0ull);
        c.readFails.push_back(f);
    }
    return c;
}

}  // namespace vsim
