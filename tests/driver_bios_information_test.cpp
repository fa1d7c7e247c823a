// The run from the service probe to the flash's descriptor record: the
// "Checking BIOS information" line, the record's values taking over, and the
// refusal of a record kept in a file of another name.
#include <gtest/gtest.h>

#include "tests/support/board_fixture.hpp"
#include "tests/support/screen_golden.hpp"

namespace {

using vsim::Outcome;

TEST(BiosInformation, DefaultBoardFindsTheFlashRecordAndGoesOnToTheImage) {
    auto board = vtest::presetBoard();
    const auto before = board->chips()[0].bytes;
    const auto result = vtest::runProgram(*board, {"bios.rom"});
    EXPECT_TRUE(vtest::screenIs(*board, {{"", "  TESSARIN SPI Flash BIOS Update Utility v0.65", "",
                                          "   Checking BIOS information....",
                                          "   Flash Type   :                W25Q128JV",
                                          "   !!! Not able to Read BIOS File Successfully !!!"}}));
    EXPECT_TRUE(vtest::endedWith(*board, result, {Outcome::exit, 1, 6, 0, 0x0607}));
    EXPECT_EQ(board->chips()[0].bytes, before);
    EXPECT_TRUE(board->faults().empty());
}

TEST(BiosInformation, RecordInAForeignFileStopsTheRunBeforeAnyFlashRequest) {
    auto board = vtest::presetBoard("bdr-foreign-file");
    const auto before = board->chips()[0].bytes;
    const auto result = vtest::runProgram(*board, {"bios.rom"});
    EXPECT_TRUE(vtest::screenIs(*board, {{"", "  TESSARIN SPI Flash BIOS Update Utility v0.65", "",
                                          "   Checking BIOS information....", "   !!! ROM BDR FFS GUID Mismatch !!!"}}));
    EXPECT_TRUE(vtest::endedWith(*board, result, {Outcome::exit, 1, 5, 0, 0x0607}));
    EXPECT_EQ(board->chips()[0].bytes, before);
    // The probe is the only firmware request of the run.
    const auto calls = board->log().ofKind("smi");
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ((*calls[0])["al"], "0x90");
}

}  // namespace
