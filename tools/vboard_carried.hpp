// vboard inspect's account of the board's own data: the items of an image
// that an update fills in from the board's flash, and, given a board, what
// the utility's carry-over steps would put there.
#pragma once

#include <span>
#include <string>
#include <vector>

#include "core/machine.hpp"

namespace vboard {

// One item an update fills in from the board's flash, and where it lies in the image.
struct CarriedItem {
    std::string name;
    std::size_t offset = 0;
    std::size_t length = 0;  // 0 where nothing would be carried into it
};
std::vector<CarriedItem> carriedItems(std::span<const vq::u8> image);

// The board data, the listed areas, the identity record's OEM data and the
// GbE region of the image, where they lie and what they hold now.
void describeCarriedItems(std::span<const vq::u8> image);

// Runs the utility's update checks, carry-over included, with the image file
// on the board in `directory` (in memory; the board is not changed) and
// shows, item by item, what the carry-over changed in the image.
void describeCarryFrom(const std::string& directory, const std::string& imageFile, std::span<const vq::u8> image);

}  // namespace vboard
