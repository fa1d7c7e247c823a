// The settings of a board, read from its board.json.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "sim/config.hpp"
#include "sim/dos_screen.hpp"

namespace vsim {

struct ChipConfig {
    std::string file;  // flash0.bin, flash1.bin
    u32 size = 0;
};

struct FileFaults {
    bool allOpensFail = false;
    std::vector<std::string> openFails;     // the bytes of names as given on the command line
    std::optional<u64> shortReadBytes;      // a file reads as if it held only this many bytes
    std::optional<u64> shortWriteBytes;     // one write stores at most this many bytes
    std::optional<u64> diskFullBytes;       // all writes together store at most this many bytes
};

struct HeapFaults {
    u64 failFrom = 0;   // the n-th allocation (1-based) and every later one fail; 0: never
    u64 maxBlock = 0;   // allocations above this many bytes fail; 0: no limit
};

struct BoardConfig {
    std::string file = "board.json";  // how errors name the file
    Json document = Json::object();   // the whole file; devices read their own sections
    std::string preset;
    std::vector<ChipConfig> chips;
    unsigned selectedChip = 0;
    u16 smiPort = 0xB2;
    u16 cursorShape = 0x0607;  // as DOS left it
    DosScreen dosScreen;
    std::vector<u8> keys;
    FileFaults fileFaults;
    HeapFaults heapFaults;

    // Notes every key the readers ask about, shared by all sections of the file.
    std::shared_ptr<KeyLedger> ledger = std::make_shared<KeyLedger>();

    // The whole file, and a device's own section of it (an empty object when absent).
    Section top() const;
    Section section(const char* key) const;
};

// After the devices have read their sections: a key that none of them asked
// about is refused, with the nearest known key (throws ConfigError).
void refuseUnknownKeys(const BoardConfig& config);

// When reading failed: a key that looks like a misspelling of a known one is
// the likelier cause, so the error names that key instead (throws
// ConfigError); otherwise nothing.
void refuseMisspeltKeys(const BoardConfig& config);

// Validates the core keys; devices validate theirs when they are installed.
BoardConfig parseBoardConfig(Json document, std::string file);

}  // namespace vsim
