// The settings of the firmware flash service, from board.json "flashService".
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "sim/board_config.hpp"

namespace vsim {

// How the service answers the probe.
enum class ProbeAnswer { first, second, none };

// A flash block that fails to erase or to program: `failures` attempts, or
// every attempt when it is absent.
struct BlockFault {
    unsigned chip;
    u32 block;  // index of the erase block
    std::optional<u64> failures;
};

// Bits of one byte that always hold the same value, whatever is written.
struct StuckBits {
    unsigned chip;
    u32 offset;
    u8 mask;
    u8 value;
};

// Bytes that read back as other data (XOR with a pattern); the chip holds them right.
struct BadRead {
    unsigned chip;
    u32 offset;
    u32 length;
    u8 xorMask;
    std::optional<u64> reads;  // how many reads touching these bytes are corrupted; absent: every one
};

struct FlashTiming {
    u64 blockEraseNs = 150'000'000;  // one erase block
    u64 pageProgramNs = 700'000;     // one 256-byte page
    u64 readNsPerByte = 20;
};

// A further "$ASF" anchor that names another port than the board's SMI port:
// a program that takes it instead of the lowest anchor reaches no service.
struct SecondAnchor {
    u32 offset;  // inside the BIOS segment
    u16 port;
};

struct FlashServiceConfig {
    bool anchorPresent = true;
    u32 anchorOffset = 0x1000;         // inside the BIOS segment
    std::optional<SecondAnchor> secondAnchor;
    std::vector<u8> commands{0x91};    // command bytes that serve every request but the probe
    ProbeAnswer probeAnswer = ProbeAnswer::first;
    u32 probeError = 0;
    u32 romSize = 0;                   // what the probe reports
    u32 romBiosSize = 0;
    u32 blockSize = 0;
    bool partTag = true;
    std::string partName = "W25Q128JV";
    std::optional<u8> dualBiosAnswer;  // absent: the query is not answered
    u32 eraseBlockSize = 0x10000;      // the chips' real erase granularity
    u64 silentFrom = 0;                // the n-th request on gets no reaction; 0 never
    u64 powerCutAfter = 0;             // the power fails right after the n-th erase or write; 0 never
    std::vector<BlockFault> eraseFails;
    std::vector<BlockFault> programFails;
    std::vector<StuckBits> stuckBits;
    std::vector<BadRead> badReads;
    FlashTiming timing;
};

// Throws ConfigError naming board.json and the key.
FlashServiceConfig parseFlashServiceConfig(const BoardConfig& board);

}  // namespace vsim
