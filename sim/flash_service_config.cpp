/*
 * Builds a FlashServiceConfig from the board's "flashService" section. It starts from the struct's
 * defaults and overrides each key that is present, and each number is bounded by the maximum
 * passed to the Section reader. Checks that need more than a range call fail on the section, which
 * reports the key. Entries under "faults" are resolved to a chip index and to an offset or
 * erase-block index inside that chip. For that reason eraseBlockSize is parsed and checked before
 * the block faults, which divide by it.
 */
#include "sim/flash_service_config.hpp"

#include <algorithm>
#include <set>

#include "sim/event_log.hpp"

namespace vsim {

namespace {

constexpr u64 u32Max = 0xFFFFFFFFull;
// The anchor must fit wholly inside the 64 KiB BIOS segment, so its last allowed start is 0x10000
// - 14 = 0xFFF2.
constexpr u64 anchorBytes = 14;  // "$ASF", eight zero bytes, the port
constexpr u64 lastAnchorOffset = 0x10000 - anchorBytes;
constexpr std::size_t longestPartName = 71;  // the name and its zero byte fill the last 72 bytes of the block

// Example: 0x10000 & 0xFFFF is 0, so it passes; zero is excluded explicitly because 0 & (0 - 1) is
// also 0.
bool powerOfTwo(u64 value) { return value != 0 && (value & (value - 1)) == 0; }

// A missing "chip" means chip 0; the upper bound keeps the index within board.chips.
unsigned chipIndex(const Section& s, const BoardConfig& board) {
    return static_cast<unsigned>(s.numberOr("chip", 0, board.chips.size() - 1));
}

u32 offsetInChip(const Section& s, const BoardConfig& board, unsigned chip) {
    // "offset" is required and must lie inside the chosen chip.
    return static_cast<u32>(s.number("offset", board.chips[chip].size - 1));
}

std::vector<BlockFault> blockFaults(const Section& faults, const char* key, const BoardConfig& board, u32 eraseBlockSize) {
    std::vector<BlockFault> out;
    for (const Section& s : faults.objects(key)) {
        BlockFault f;
        f.chip = chipIndex(s, board);
        // The byte offset is reduced to its erase block: offset 0x12345 with 0x10000 blocks is
        // block 1.
        f.block = offsetInChip(s, board, f.chip) / eraseBlockSize;
        // Without "failures" the optional stays empty, which makes every attempt fail.
        if (s.has("failures")) f.failures = s.number("failures", ~0ull);
        out.push_back(f);
    }
    return out;
}

ProbeAnswer probeAnswer(const Section& section) {
    // Defaults to "first"; any other text is refused.
    const std::string answer = section.textOr("probeAnswer", "first");
    if (answer == "first") return ProbeAnswer::first;
    if (answer == "second") return ProbeAnswer::second;
    if (answer == "none") return ProbeAnswer::none;
    section.fail("probeAnswer", "expected \"first\", \"second\" or \"none\"");
}

FlashTiming timing(const Section& s) {
    FlashTiming t;
    // Each timing key that is left out keeps the FlashTiming default.
    t.blockEraseNs = s.numberOr("blockEraseNs", t.blockEraseNs, ~0ull);
    t.pageProgramNs = s.numberOr("pageProgramNs", t.pageProgramNs, ~0ull);
    t.readNsPerByte = s.numberOr("readNsPerByte", t.readNsPerByte, ~0ull);
    return t;
}

}  // namespace

FlashServiceConfig parseFlashServiceConfig(const BoardConfig& board) {
    const Section section = board.section("flashService");
    FlashServiceConfig c;

    c.anchorPresent = section.flagOr("anchorPresent", true);
    c.anchorOffset = static_cast<u32>(section.numberOr("anchorOffset", c.anchorOffset, lastAnchorOffset));
    if (section.has("secondAnchor")) {
        const Section second = section.object("secondAnchor");
        c.secondAnchor = SecondAnchor{static_cast<u32>(second.number("offset", lastAnchorOffset)),
                                      static_cast<u16>(second.number("port", 0xFFFF))};
        // The second anchor must name a port other than smiPort, since leading nowhere is its
        // whole purpose.
        if (c.secondAnchor->port == board.smiPort)
            second.fail("port", "expected another port than smiPort " + hex(board.smiPort, 4) +
                                    ": a program that takes this anchor must reach no service");
    }
    if (section.has("commands")) {
        // A listed "commands" replaces the default list instead of adding to it, and the set
        // refuses a byte given twice.
        c.commands.clear();
        std::set<u64> seen;
        for (u64 command : section.numbers("commands", 0xFF)) {
            if (!seen.insert(command).second) section.fail("commands", "lists " + hex(command, 2) + " twice");
            c.commands.push_back(static_cast<u8>(command));
        }
    }

    c.eraseBlockSize = static_cast<u32>(section.numberOr("eraseBlockSize", c.eraseBlockSize, u32Max));
    // Each erase block must fit in every chip, so the bound is the smallest chip.
    u32 smallestChip = board.chips.front().size;
    for (const ChipConfig& chip : board.chips) smallestChip = std::min(smallestChip, chip.size);
    // Example: 0x3000 fails the power-of-two test, and 128 fails the minimum.
    if (!powerOfTwo(c.eraseBlockSize) || c.eraseBlockSize < 256 || c.eraseBlockSize > smallestChip)
        section.fail("eraseBlockSize", "expected a power of two from 256 up to the size of the smallest chip");

    c.probeAnswer = probeAnswer(section);
    c.probeError = static_cast<u32>(section.numberOr("probeError", 0, u32Max));
    // romSize defaults to the first chip's size, then romBiosSize to half of romSize and blockSize
    // to eraseBlockSize, each after the value it depends on is set.
    c.romSize = static_cast<u32>(section.numberOr("romSize", board.chips.front().size, u32Max));
    c.romBiosSize = static_cast<u32>(section.numberOr("romBiosSize", c.romSize / 2, u32Max));
    c.blockSize = static_cast<u32>(section.numberOr("blockSize", c.eraseBlockSize, u32Max));
    c.partTag = section.flagOr("partTag", true);
    c.partName = section.textOr("partName", c.partName);
    if (c.partName.size() > longestPartName)
        section.fail("partName", "at most " + std::to_string(longestPartName) + " characters fit in the request block");
    if (c.partName.find('\0') != std::string::npos) section.fail("partName", "a part name holds no zero byte");
    if (section.has("dualBiosAnswer")) c.dualBiosAnswer = static_cast<u8>(section.number("dualBiosAnswer", 0xFF));

    const Section faults = section.object("faults");
    c.silentFrom = faults.numberOr("silentFrom", 0, ~0ull);
    c.powerCutAfter = faults.numberOr("powerCutAfter", 0, ~0ull);
    // These rely on c.eraseBlockSize having already passed its check above.
    c.eraseFails = blockFaults(faults, "eraseFails", board, c.eraseBlockSize);
    c.programFails = blockFaults(faults, "programFails", board, c.eraseBlockSize);
    for (const Section& s : faults.objects("stuckBits")) {
        StuckBits b;
        b.chip = chipIndex(s, board);
        b.offset = offsetInChip(s, board, b.chip);
        b.mask = static_cast<u8>(s.number("mask", 0xFF));
        b.value = static_cast<u8>(s.number("value", 0xFF));
        c.stuckBits.push_back(b);
    }
    for (const Section& s : faults.objects("badReads")) {
        BadRead r;
        r.chip = chipIndex(s, board);
        r.offset = offsetInChip(s, board, r.chip);
        // length defaults to 1 and may not run past the end of the chip.
        r.length = static_cast<u32>(s.numberOr("length", 1, board.chips[r.chip].size - r.offset));
        r.xorMask = static_cast<u8>(s.numberOr("xor", 0xFF, 0xFF));
        // A zero length or a zero XOR mask would corrupt nothing, so both are refused.
        if (r.length == 0 || r.xorMask == 0) s.fail(r.length == 0 ? "length" : "xor", "expected a value above 0");
        // With "reads" absent, every read is corrupted.
        if (s.has("reads")) r.reads = s.number("reads", ~0ull);
        c.badReads.push_back(r);
    }
    c.timing = timing(section.object("timing"));
    return c;
}

}  // namespace vsim
