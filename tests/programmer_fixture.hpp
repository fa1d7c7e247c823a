// Running the programming engine and the save on a preset board with the
// state set by hand, as the main sequence would leave it, and reading back
// what went over the wire.
#pragma once

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/flash_state.hpp"
#include "sim/config.hpp"
#include "sim/virtual_board.hpp"
#include "tests/support/board_fixture.hpp"
#include "tests/support/program_body.hpp"

namespace vtest {

using vq::u32;
using vq::u8;

inline constexpr u32 flashBytes = 0x1000000;  // the default board's chip
inline constexpr u32 biosBytes = 0x800000;
inline constexpr u32 blockBytes = 0x10000;
inline constexpr u32 flashBottom = 0xFF000000;

// The default board with its board.json changed by a merge patch.
inline std::unique_ptr<vsim::VirtualBoard> boardWith(const vsim::Json& patch, const std::string& preset = "default") {
    vsim::BoardImage image = presetImage(preset);
    image.config.merge_patch(patch);
    return boardFrom(image);
}

// Offset of the first "$BDR" followed by the record marker.
inline std::size_t recordOffsetIn(const std::vector<u8>& bytes) {
    for (std::size_t i = 0; i + 10 <= bytes.size(); ++i)
        if (bytes[i] == '$' && bytes[i + 1] == 'B' && bytes[i + 2] == 'D' && bytes[i + 3] == 'R' && bytes[i + 8] == 0xA5 &&
            bytes[i + 9] == 0x5A)
            return i;
    return bytes.size();
}

// The flash service as the probe leaves it on the default board, and the sizes it reports.
inline void openService(vq::Program& program) {
    vq::FlashState& state = program.state;
    state.request = program.machine.allocate(112);
    std::fill_n(state.request, 112, u8{0});
    state.smiPort = 0xB2;
    state.smiCommand = 0x91;
    state.serviceTag = {'$', 'Q', 'X', 'T'};
    state.romSize = flashBytes;
    state.romBiosSize = biosBytes;
    state.blockSize = blockBytes;
}

// Puts `image` into an ImageBuffer on the machine heap, with the fields the
// image checks would have set.
inline void loadImage(vq::Program& program, const std::vector<u8>& image) {
    vq::FlashState& state = program.state;
    state.image = program.machine.allocate(static_cast<u32>(image.size()));
    std::copy(image.begin(), image.end(), state.image);
    state.imageSize = static_cast<u32>(image.size());
    state.programSize = state.imageSize;
    state.fileRomSize = flashBytes;
    state.fileBiosSize = biosBytes;
    const std::size_t record = recordOffsetIn(image);
    if (record < image.size()) {
        state.fileBdrFound = 1;
        state.fileBdr = state.image + record;
    }
}

// The flash requests of the run, one word each: "begin", "end", "notify",
// "erase FFFF0000", "write FFFF0000", "read FF020000", with "+length" when
// the length is not one block.
inline std::vector<std::string> flashOperations(vsim::VirtualBoard& board) {
    std::vector<std::string> out;
    for (const vsim::Json* event : board.log().ofKind("flash-request")) {
        std::string text = (*event)["request"].get<std::string>();
        if (event->contains("address")) {
            text += " " + (*event)["address"].get<std::string>().substr(2);
            const std::string length = (*event)["length"];
            if (length != "0x10000") text += "+" + length.substr(2);
        }
        out.push_back(text);
    }
    return out;
}

inline std::string blockAddress(u32 address) { return vsim::hex(address, 8).substr(2); }

}  // namespace vtest
