// What the block-table tests share: the block-table board, the state the
// main sequence has when it asks for the region table, and the commands the
// board's firmware saw.
#pragma once

#include <array>
#include <initializer_list>
#include <string>
#include <vector>

#include "service/block_table_layout.hpp"
#include "sim/config.hpp"
#include "tests/support/board_fixture.hpp"

namespace btest {

using vq::u32;
using vq::u8;
using vsim::Json;

inline constexpr u32 flashBytes = 0x1000000;
inline constexpr u32 keptBytes = 0x800000;  // the board's type-127 region: [0, keptBytes)

// The block-table board with `changes` merged into its board.json.
inline std::unique_ptr<vsim::VirtualBoard> blockTableBoard(const Json& changes = Json::object()) {
    vsim::BoardImage image = vtest::presetImage("block-table");
    image.config.merge_patch(changes);
    return vtest::boardFrom(image);
}

// Regions for board.json: {start, length, type} each.
inline Json regionList(std::initializer_list<std::array<u32, 3>> list) {
    Json out = Json::array();
    for (const auto& r : list) out.push_back({{"start", r[0]}, {"length", r[1]}, {"type", r[2]}});
    return out;
}

// The state the main sequence has when it asks for the table.
inline void startService(vq::Program& p) {
    p.state.smiPort = 0xB2;
    p.state.romSize = flashBytes;
}

// Asks for the table and judges it, as the main sequence does.
inline bool layoutInUse(vq::Program& p) {
    startService(p);
    return vq::queryLayout(p) && vq::layoutUsable(p);
}

// The block-table commands the board saw, in order: "open", "read 0x800000", ...
inline std::vector<std::string> commands(vsim::VirtualBoard& board) {
    std::vector<std::string> out;
    for (const Json* e : board.log().ofKind("block-command")) {
        std::string text = e->at("operation");
        if (e->contains("start")) text += " " + e->at("start").get<std::string>();
        out.push_back(text);
    }
    return out;
}

}  // namespace btest
