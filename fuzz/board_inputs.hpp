// What the board.json fuzz target does with one input: the input is the text
// of a board.json. A board that cannot be made must be refused with a
// ConfigError naming the file and the key, never with another exception or
// a crash; a board that can be made is built with its devices and runs the
// program up to its first refusal, so that every device meets its settings.
#pragma once

#include <memory>
#include <span>
#include <string>
#include <vector>

#include "driver/velquard.hpp"
#include "sim/board_config.hpp"
#include "sim/board_directory.hpp"

namespace vfuzz {

// Chips beyond this are not made: the fuzzer looks for parsing faults, not
// for memory to fill.
inline constexpr vq::u32 largestFuzzChip = 0x100000;

inline void boardJson(std::span<const vq::u8> data) {
    const std::string text(data.begin(), data.end());
    vsim::Json document = vsim::Json::parse(text, nullptr, false);
    if (document.is_discarded() || !document.is_object()) return;
    std::unique_ptr<vsim::VirtualBoard> board;
    try {
        const vsim::BoardConfig config = vsim::parseBoardConfig(document, "board.json");
        vq::u64 total = 0;
        std::vector<std::vector<vq::u8>> chips;
        for (const vsim::ChipConfig& chip : config.chips) {
            total += chip.size;
            if (total > 2 * largestFuzzChip) return;
            chips.emplace_back(chip.size, 0xFF);
        }
        board = vsim::boardFromImage({document, chips});
    } catch (const vsim::ConfigError&) {
        return;
    }
    // The image file does not exist: the run ends at the latest when it is not found.
    vsim::runOnBoard(*board, vq::velquardMain, {"velquard", "FUZZ-NO-SUCH.ROM"});
}

}  // namespace vfuzz
