// Whole runs of the program up to the hand-over: the usage screen, refused
// command lines and the title, each as the user sees the screen afterwards.
#include <gtest/gtest.h>

#include "tests/support/board_fixture.hpp"
#include "tests/support/screen_golden.hpp"

namespace {

using vsim::Outcome;
using vtest::GoldenScreen;

// The board's starting cursor shape, which the run must give back when it ends.
constexpr vq::u16 startShape = 0x0D0E;

// The preset image with its cursor shape set to startShape.
std::unique_ptr<vsim::VirtualBoard> board() {
    auto image = vtest::presetImage();
    image.config["cursorShape"] = startShape;
    return vtest::boardFrom(image);
}

// The program hid the cursor (0x0100) while it ran and gave the start shape back at the end.
void expectCursorHiddenThenRestored(vsim::VirtualBoard& b) {
    std::vector<std::string> shapes;
    // Exactly two shape changes are expected, in order: hide, then restore. Any other change would
    // break the comparison.
    for (const auto* e : b.log().ofKind("cursor-shape")) shapes.push_back((*e)["shape"]);
    EXPECT_EQ(shapes, (std::vector<std::string>{"0x0100", vsim::hex(startShape, 4)}));
}

// The eight rows of the usage screen, rows 0 to 7; the run ends with the cursor on row 8.
const GoldenScreen usageScreen{{
    "",
    "   TESSARIN SPI Flash BIOS Update Utility v0.65",
    "",
    "   Usage: VELQUARD [Input or Output File Name] [Command]..",
    "   Commands:",
    "           /S - Save ROM image to file",
    "           /C - Clear DMI Data",
    "           /R - Reboot System after BIOS Update",
}};

class Usage : public testing::TestWithParam<std::vector<std::string>> {};

// A run with no arguments or one help argument shows usage and never calls the SMI handler.
TEST_P(Usage, ShowsTheUsageScreenAndEndsWithCode0) {
    auto b = board();
    const auto result = vtest::runProgram(*b, GetParam());
    EXPECT_TRUE(vtest::screenIs(*b, usageScreen));
    EXPECT_TRUE(vtest::endedWith(*b, result, {Outcome::exit, 0, 8, 0, startShape}));
    expectCursorHiddenThenRestored(*b);
    EXPECT_EQ(b->counters()["smiCalls"], 0u);
}

INSTANTIATE_TEST_SUITE_P(NoArgumentOrOneHelpArgument, Usage,
                         testing::Values(std::vector<std::string>{}, std::vector<std::string>{"/?"},
                                         std::vector<std::string>{"-?"}, std::vector<std::string>{"/h"},
                                         std::vector<std::string>{"-h"}, std::vector<std::string>{"/H"},
                                         std::vector<std::string>{"-H"}));

class RefusedCommand : public testing::TestWithParam<std::vector<std::string>> {};

// A refused command prints no title, puts its message on row 2 and ends on row 3 with code 1. It
// allocates nothing, frees nothing, raises no SMI and opens no file, so the refusal comes before
// any of these.
TEST_P(RefusedCommand, SaysInvalidCommandOnRow2WithoutTitleAndTouchesNothing) {
    auto b = board();
    const auto result = vtest::runProgram(*b, GetParam());
    EXPECT_TRUE(vtest::screenIs(*b, {{"", "", "   !!! Invalid command !!!"}}));
    EXPECT_TRUE(vtest::endedWith(*b, result, {Outcome::exit, 1, 3, 0, startShape}));
    expectCursorHiddenThenRestored(*b);
    EXPECT_TRUE(b->log().ofKind("allocate").empty());
    EXPECT_TRUE(b->log().ofKind("free").empty());
    EXPECT_TRUE(b->log().ofKind("smi").empty());
    EXPECT_TRUE(b->log().ofKind("file-open").empty());
}

// Cases: a help argument after a file, an option before the file name, a wrong-case backslash
// option, a wrong-case "/Nr", an option with a trailing character, and "/q" after an option.
INSTANTIATE_TEST_SUITE_P(Arguments, RefusedCommand,
                         testing::Values(std::vector<std::string>{"bios.rom", "/?"},
                                         std::vector<std::string>{"/S", "bios.rom"},
                                         std::vector<std::string>{"bios.rom", "\\noid"},
                                         std::vector<std::string>{"bios.rom", "/Nr"},
                                         std::vector<std::string>{"bios.rom", "/S1"},
                                         std::vector<std::string>{"bios.rom", "/S", "/q"}));

class AcceptedCommand : public testing::TestWithParam<std::vector<std::string>> {};

// An accepted command prints the title at row 1 with two leading spaces, then "Checking BIOS
// information...." on row 3. The run still ends with code 1 because none of these cases can
// finish.
TEST_P(AcceptedCommand, PrintsTheTitleAtRow1Column2AndHandsOver) {
    auto b = board();
    const auto result = vtest::runProgram(*b, GetParam());
    // No image file exists and saving is not in place: either way the run goes on past the title.
    EXPECT_EQ(vtest::rowOf(*b, 1), "  TESSARIN SPI Flash BIOS Update Utility v0.65");
    EXPECT_EQ(vtest::rowOf(*b, 3), "   Checking BIOS information....");
    EXPECT_EQ(result.exitCode, 1);
    expectCursorHiddenThenRestored(*b);
}

// Several options at once and a prefix-matched backslash option are accepted like a lone file
// name.
INSTANTIATE_TEST_SUITE_P(Arguments, AcceptedCommand,
                         testing::Values(std::vector<std::string>{"bios.rom"},
                                         std::vector<std::string>{"bios.rom", "/NR", "/x", "/d", "/C"},
                                         std::vector<std::string>{"bios.rom", "\\NoOemIdXYZ"}));

}  // namespace
