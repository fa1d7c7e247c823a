// The settings of a board, read from its board.json.
#pragma once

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

    // A device's own section of board.json (an empty object when absent).
    Section section(const char* key) const;
};

// Validates the core keys; devices validate theirs when they are installed.
BoardConfig parseBoardConfig(Json document, std::string file);

}  // namespace vsim
