// Edition 0.62 writes the flash part and the image's name right behind
// their labels, two rows higher than edition 0.65 as it has no
// "Checking BIOS information" line.
#include <gtest/gtest.h>

#include "kit/update_images.hpp"
#include "tests/support/board_fixture.hpp"
#include "tests/support/carried_items.hpp"
#include "tests/support/image_file.hpp"
#include "tests/support/screen_golden.hpp"

namespace {

// A whole update: the progress number stands inside the label's blank
// tail, at column 29 in the verify pass.
TEST(Edition62, AcceptedImageNamesPartAndFileBehindTheirLabels) {
    auto board = vtest::presetBoard();
    const std::vector<vq::u8> before = board->chips()[0].bytes;
    const vkit::Bytes image = vkit::updateImage(before, {});
    const vtest::ImageFile file(image);
    const auto result = vtest::runProgram(*board, {file.name(), "/NR"});
    EXPECT_TRUE(vtest::screenIs(*board, {{"", "  TESSARIN SPI Flash BIOS Update Utility v0.62",
                                          "   Flash Type   : W25Q128JV", "   Loading BIOS image : " + file.name(),
                                          "   Prepare to program MAIN BIOS ....",
                                          "   Verifying BIOS(KB) :      16384",
                                          "   *** SPI Flash BIOS Update is Completed ***"},
                                         {{5, 29, 5, 15}}}));
    EXPECT_TRUE(vtest::endedWith(*board, result, {vsim::Outcome::exit, 0, 7, 0, 0x0607}));
    EXPECT_TRUE(vtest::holdsUpdate(board->chips()[0].bytes, image, before));
}

}  // namespace
