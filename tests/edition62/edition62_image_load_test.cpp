// Edition 0.62 writes the flash part and the image's name right behind
// their labels, two rows higher than edition 0.65 as it has no
// "Checking BIOS information" line.
#include <gtest/gtest.h>

#include "kit/update_images.hpp"
#include "tests/support/board_fixture.hpp"
#include "tests/support/image_file.hpp"
#include "tests/support/screen_golden.hpp"
#include "tests/support/update_run.hpp"

namespace {

TEST(Edition62, AcceptedImageNamesPartAndFileBehindTheirLabels) {
    auto board = vtest::presetBoard();
    const vtest::ImageFile file(vkit::updateImage(board->chips()[0].bytes, {}));
    const auto result = vtest::runProgram(*board, {file.name()});
    EXPECT_TRUE(vtest::screenIs(*board, {{"", "  TESSARIN SPI Flash BIOS Update Utility v0.62",
                                          "   Flash Type   : W25Q128JV", "   Loading BIOS image : " + file.name(),
                                          "   This build stops here: it does not program the flash yet."}}));
    EXPECT_TRUE(vtest::endedWith(*board, result, {vsim::Outcome::exit, 1, 5, 0, 0x0607}));
    EXPECT_TRUE(vtest::nothingProgrammed(*board));
}

}  // namespace
