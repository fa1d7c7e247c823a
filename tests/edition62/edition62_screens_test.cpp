// Edition 0.62 shows its own title; the rest of the start is the same.
#include <gtest/gtest.h>

#include "tests/support/board_fixture.hpp"
#include "tests/support/screen_golden.hpp"

namespace {

using vsim::Outcome;

TEST(Edition62, UsageScreenNamesVersion062) {
    auto board = vtest::presetBoard();
    const auto result = vtest::runProgram(*board, {"-h"});
    // The usage screen's title carries three leading spaces, one more than the title a normal
    // start prints, and the screen ends with the "/R" line.
    EXPECT_TRUE(vtest::screenIs(*board, {{
                                            "",
                                            "   TESSARIN SPI Flash BIOS Update Utility v0.62",
                                            "",
                                            "   Usage: VELQUARD [Input or Output File Name] [Command]..",
                                            "   Commands:",
                                            "           /S - Save ROM image to file",
                                            "           /C - Clear DMI Data",
                                            "           /R - Reboot System after BIOS Update",
                                        }}));
    // Usage ends with exit code 0; the refusals below end with 1.
    EXPECT_TRUE(vtest::endedWith(*board, result, {Outcome::exit, 0, 8, 0, 0x0607}));
}

TEST(Edition62, TitleNamesVersion062) {
    auto board = vtest::presetBoard();
    // No file named bios.rom is made here, so reading the image fails after the title and flash
    // type are printed; "/X" gets past the command check, unlike "/S1" below.
    const auto result = vtest::runProgram(*board, {"bios.rom", "/X"});
    EXPECT_TRUE(vtest::screenIs(*board, {{"", "  TESSARIN SPI Flash BIOS Update Utility v0.62",
                                          "   Flash Type   : W25Q128JV",
                                          "   !!! Not able to Read BIOS File Successfully !!!"}}));
    EXPECT_TRUE(vtest::endedWith(*board, result, {Outcome::exit, 1, 4, 0, 0x0607}));
}

TEST(Edition62, RefusedCommandIsTheSame) {
    auto board = vtest::presetBoard();
    const auto result = vtest::runProgram(*board, {"bios.rom", "/S1"});
    // The command is refused before the title is printed, so rows 0 and 1 stay blank and the
    // message lands on row 2.
    EXPECT_TRUE(vtest::screenIs(*board, {{"", "", "   !!! Invalid command !!!"}}));
    EXPECT_TRUE(vtest::endedWith(*board, result, {Outcome::exit, 1, 3, 0, 0x0607}));
}

TEST(Edition62, ProbeFailureOnRow2) {
    // With this preset the flash probe fails, so no "Flash Type" row is printed and the failure
    // takes row 2, directly below the title.
    auto board = vtest::presetBoard("service-probe-error");
    const auto result = vtest::runProgram(*board, {"bios.rom"});
    EXPECT_TRUE(vtest::screenIs(*board, {{"", "  TESSARIN SPI Flash BIOS Update Utility v0.62",
                                          "   !!! SPI Flash initiate failure !!!"}}));
    EXPECT_TRUE(vtest::endedWith(*board, result, {Outcome::exit, 1, 3, 0, 0x0607}));
}

// Edition 0.62 prints no "Checking BIOS information" line: the record's
// refusal stands directly below the title.
TEST(Edition62, RecordInAForeignFileIsRefusedOnRow2) {
    auto board = vtest::presetBoard("bdr-foreign-file");
    const auto result = vtest::runProgram(*board, {"bios.rom"});
    EXPECT_TRUE(vtest::screenIs(*board, {{"", "  TESSARIN SPI Flash BIOS Update Utility v0.62",
                                          "   !!! ROM BDR FFS GUID Mismatch !!!"}}));
    // The record's refusal ends the same way as the probe failure, with exit code 1.
    EXPECT_TRUE(vtest::endedWith(*board, result, {Outcome::exit, 1, 3, 0, 0x0607}));
}

}  // namespace
