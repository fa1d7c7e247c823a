/*
 * Serves reads, erases and programs on the board's currently selected flash chip, applying the
 * configured faults and advancing board time for each operation. read copies the bytes, then XORs
 * in any bad-read ranges it overlaps. erase and program walk erase blocks, ask fails() whether the
 * attempt on each block fails, and reapply stuck bits to each block they complete. The fault lists
 * are copies held in the object, so their countdowns carry over from call to call. Each method
 * looks up board_.selectedChip() again, so the selection at call time decides both the chip and
 * which faults apply.
 */
#include "sim/flash_service_chip.hpp"

#include <algorithm>
#include <utility>

namespace vsim {

namespace {
// Program time is charged per 256-byte page, rounded up.
constexpr u32 pageBytes = 256;

// The part of [offset, offset + length) that [first, first + count) covers, as [begin, end).
bool overlap(u64 offset, u64 length, u64 first, u64 count, u64& begin, u64& end) {
    // Example: offset 0x100 with length 0x20 against a range at 0x110 of 0x40 gives begin 0x110
    // and end 0x120; disjoint ranges give begin >= end and return false.
    begin = std::max(offset, first);
    end = std::min(offset + length, first + count);
    return begin < end;
}
}  // namespace

NorFlash::NorFlash(VirtualBoard& board, FlashServiceConfig config)
    : board_(board), config_(std::move(config)), eraseFails_(config_.eraseFails), programFails_(config_.programFails),
      badReads_(config_.badReads) {}

// The first entry that matches both chip and block decides. With no count, every attempt fails. A
// count of 0 no longer fails. Otherwise the count drops by one and this attempt fails, so failures
// 2 fails twice and the third attempt succeeds.
bool NorFlash::fails(std::vector<BlockFault>& faults, u32 block) {
    for (BlockFault& f : faults) {
        if (f.chip != board_.selectedChip() || f.block != block) continue;
        if (!f.failures) return true;
        if (*f.failures == 0) return false;
        --*f.failures;
        return true;
    }
    return false;
}

void NorFlash::holdStuckBits(u32 offset, u32 length) {
    std::vector<u8>& bytes = board_.chips()[board_.selectedChip()].bytes;
    for (const StuckBits& s : config_.stuckBits) {
        // The subtraction is only reached when s.offset >= offset, so it cannot wrap; this keeps
        // only stuck bytes inside [offset, offset + length).
        if (s.chip != board_.selectedChip() || s.offset < offset || s.offset - offset >= length) continue;
        // Masked bits take the stuck value and the rest keep what was written: mask 0x0F with
        // value 0x05 over 0xFF gives 0xF5.
        bytes[s.offset] = static_cast<u8>((bytes[s.offset] & ~s.mask) | (s.value & s.mask));
    }
}

void NorFlash::read(u32 offset, std::span<u8> out) {
    const std::vector<u8>& bytes = board_.chips()[board_.selectedChip()].bytes;
    std::copy_n(bytes.begin() + offset, out.size(), out.begin());
    for (BadRead& r : badReads_) {
        u64 begin = 0;
        u64 end = 0;
        if (r.chip != board_.selectedChip() || !overlap(offset, out.size(), r.offset, r.length, begin, end)) continue;
        // A counted bad read corrupts only while its count lasts; each read that touches the range
        // uses up one.
        if (r.reads) {
            if (*r.reads == 0) continue;
            --*r.reads;
        }
        // Only the overlapping bytes of the output are altered; the chip's bytes stay as they
        // were.
        for (u64 i = begin; i < end; ++i) out[i - offset] ^= r.xorMask;
    }
    board_.advance(out.size() * config_.timing.readNsPerByte);
}

std::vector<u32> NorFlash::erase(u32 offset, u32 length) {
    Chip& chip = board_.chips()[board_.selectedChip()];
    const u32 blockBytes = config_.eraseBlockSize;
    std::vector<u32> failed;
    // Covers the blocks from the one holding offset up to, but not including, the one holding
    // offset + length; u64 keeps the end from wrapping. Example with 0x10000 blocks: offset
    // 0x10000 and length 0x20000 erase blocks 1 and 2.
    for (u32 block = offset / blockBytes; block < (u64{offset} + length) / blockBytes; ++block) {
        // Time is charged even for a block that then fails.
        board_.advance(config_.timing.blockEraseNs);
        if (fails(eraseFails_, block)) {
            failed.push_back(block);
            continue;
        }
        auto first = chip.bytes.begin() + u64{block} * blockBytes;
        // changed is set only when the block held something other than 0xFF.
        if (std::any_of(first, first + blockBytes, [](u8 b) { return b != 0xFF; })) chip.changed = true;
        std::fill_n(first, blockBytes, u8{0xFF});
        holdStuckBits(block * blockBytes, blockBytes);
    }
    return failed;
}

std::vector<u32> NorFlash::program(u32 offset, std::span<const u8> data) {
    Chip& chip = board_.chips()[board_.selectedChip()];
    const u32 blockBytes = config_.eraseBlockSize;
    const u64 end = u64{offset} + data.size();
    std::vector<u32> failed;
    // Every block the data touches, partial ones included, is handled on its own, so a failing
    // block leaves its neighbours written.
    for (u64 block = offset / blockBytes; block * blockBytes < end; ++block) {
        const u64 begin = std::max<u64>(offset, block * blockBytes);
        const u64 stop = std::min<u64>(end, (block + 1) * blockBytes);
        // Example: 300 bytes in one block cost (300 + 255) / 256 = 2 pages.
        board_.advance((stop - begin + pageBytes - 1) / pageBytes * config_.timing.pageProgramNs);
        if (fails(programFails_, static_cast<u32>(block))) {
            failed.push_back(static_cast<u32>(block));
            continue;
        }
        for (u64 i = begin; i < stop; ++i) {
            const u8 programmed = chip.bytes[i] & data[i - offset];  // programming only clears bits
            // Writing data that clears no further bits leaves changed unset.
            if (programmed != chip.bytes[i]) chip.changed = true;
            chip.bytes[i] = programmed;
        }
        holdStuckBits(static_cast<u32>(begin), static_cast<u32>(stop - begin));
    }
    return failed;
}

}  // namespace vsim
