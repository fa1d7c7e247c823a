// A picture of a flash, to scale: one lane per kind of thing (descriptor
// regions, firmware volumes, records and carried areas; for a plan, the
// blocks each chip had erased and written), an offset ruler and a legend.
// A standalone SVG file that a browser shows.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/machine.hpp"

namespace vboard {

// What an area is; it picks the colour and the legend's line.
enum class AreaKind { region, volume, failingVolume, record, carried, variables, erased, written };

struct FlashArea {
    vq::u64 offset = 0;
    vq::u64 length = 0;
    std::string label;
    AreaKind kind = AreaKind::region;
};

struct FlashLane {
    std::string title;
    std::vector<FlashArea> areas;
};

struct FlashPicture {
    std::string title;
    vq::u64 size = 0;  // the bytes the width stands for
    std::vector<FlashLane> lanes;
};

std::string flashSvg(const FlashPicture& picture);

// The picture of an image as vboard inspect reads it.
FlashPicture imagePicture(const std::string& name, std::span<const vq::u8> image);

struct Plan;
// The picture of a plan: the image as inspect draws it, placed at the top of
// the chip as the update programs it, and for each chip the blocks the run
// erased and wrote.
FlashPicture planPicture(const Plan& plan, const std::string& boardDirectory);

// Writes the SVG file; a message when it cannot be written.
std::optional<std::string> writeSvg(const std::string& path, const FlashPicture& picture);

}  // namespace vboard
