// Ready-made boards: `vboard init DIR --preset NAME` and the default board.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "sim/config.hpp"

namespace vsim {

// What a preset makes: board.json and the contents of each flash chip.
struct BoardImage {
    Json config;
    std::vector<std::vector<u8>> chips;
};

struct Preset {
    std::string name;
    std::string summary;
    std::function<BoardImage()> build;
};

inline constexpr const char* defaultPresetName = "default";

const std::vector<Preset>& presets();
const Preset* findPreset(const std::string& name);

}  // namespace vsim
