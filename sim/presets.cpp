#include "sim/presets.hpp"

namespace vsim {

namespace {

constexpr u32 mebibyte = 0x100000;

Json chipList(unsigned count, u32 size) {
    Json chips = Json::array();
    for (unsigned i = 0; i < count; ++i)
        chips.push_back({{"file", "flash" + std::to_string(i) + ".bin"}, {"size", size}});
    return chips;
}

BoardImage defaultBoard() {
    BoardImage image;
    image.config = {
        {"preset", "default"},
        {"chips", chipList(1, 16 * mebibyte)},
        {"selectedChip", 0},
        {"smiPort", "0xB2"},
    };
    image.chips.assign(1, std::vector<u8>(16 * mebibyte, 0xFF));
    return image;
}

BoardImage dualChipBoard() {
    BoardImage image = defaultBoard();
    image.config["preset"] = "dual-chip";
    image.config["chips"] = chipList(2, 16 * mebibyte);
    image.chips.push_back(image.chips.front());
    return image;
}

}  // namespace

const std::vector<Preset>& presets() {
    static const std::vector<Preset> all = {
        {"default", "one 16 MiB chip; the board every program runs on unless told otherwise", defaultBoard},
        {"dual-chip", "the default board with a second BIOS chip of the same size", dualChipBoard},
    };
    return all;
}

const Preset* findPreset(const std::string& name) {
    for (const Preset& p : presets())
        if (p.name == name) return &p;
    return nullptr;
}

}  // namespace vsim
