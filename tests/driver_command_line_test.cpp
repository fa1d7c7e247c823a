// The option table: which arguments set which bits, and which are refused.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "driver/command_line.hpp"
#include "tests/support/board_fixture.hpp"
#include "tests/support/program_body.hpp"

namespace {

// One row of the option table. The two flag bytes are compared only when the row is accepted, so
// refused rows carry zeros that are never checked.
struct OptionCase {
    std::vector<std::string> arguments;  // after the program name
    bool accepted;
    vq::u8 optionFlags;
    vq::u8 extraFlags;
};

// Names a case by its quoted arguments, so a failing row can be told apart in the report.
void PrintTo(const OptionCase& c, std::ostream* out) {
    for (const std::string& a : c.arguments) *out << '"' << a << "\" ";
}

class OptionMatrix : public testing::TestWithParam<OptionCase> {};

// readCommandLine runs inside runBody on the preset board, and argumentCount counts only the
// arguments after the program name. A refused command ends the run inside readCommandLine, so
// `returned` stays false and the exit code is 1. An accepted one comes back and the run ends with
// code 0.
TEST_P(OptionMatrix, SetsTheBitsOfItsRowOrRefusesTheCommand) {
    const OptionCase& c = GetParam();
    std::vector<const char*> argv;
    // The pointers point into the strings of GetParam(), which outlive the run.
    for (const std::string& a : c.arguments) argv.push_back(a.c_str());
    auto board = vtest::presetBoard();
    vq::FlashState after;
    bool returned = false;
    const auto result = vtest::runBody(*board, [&](vq::Program& p) {
        p.argumentCount = static_cast<int>(argv.size());
        p.arguments = argv.data();
        vq::readCommandLine(p);
        returned = true;
        // The state is copied only once readCommandLine has returned; on refusal `after` keeps its
        // default and is never compared.
        after = p.state;
    });
    EXPECT_EQ(returned, c.accepted);
    EXPECT_EQ(result.exitCode, c.accepted ? 0 : 1);
    if (!c.accepted) return;
    EXPECT_EQ(after.optionFlags, c.optionFlags);
    EXPECT_EQ(after.extraFlags, c.extraFlags);
}

// Most options touch only optionFlags, so extraFlags defaults to zero.
OptionCase accept(std::vector<std::string> arguments, vq::u8 optionFlags, vq::u8 extraFlags = 0) {
    return {std::move(arguments), true, optionFlags, extraFlags};
}
OptionCase refuse(std::vector<std::string> arguments) { return {std::move(arguments), false, 0, 0}; }

// Slash options match exactly and by case: "/Nr" and "/S1" are refused. Backslash options match by
// prefix, so "\NoIdX" gives 0x02 while "\NoI" is refused. Bits add up: "/s /NR /x /d" gives
// 0x10|0x02|0x20 = 0x32, since /d adds nothing. "/C /R \NoId \NoOemId /X" gives 0x28 and extra
// 0x01|0x02|0x08 = 0x0B. A help argument or "/q" after a file name is refused.
INSTANTIATE_TEST_SUITE_P(
    Table, OptionMatrix,
    testing::Values(
        accept({"bios.rom"}, 0),
        // The one argument that is not a help argument is the file name, even when it looks like an option.
        accept({"/S"}, 0), accept({"/q"}, 0),
        accept({"f", "/s"}, 0x10), accept({"f", "/S"}, 0x10), accept({"f", "\\Sphy"}, 0x10),
        accept({"f", "/c"}, 0x08), accept({"f", "/C"}, 0x08),
        accept({"f", "/d"}, 0), accept({"f", "/D"}, 0), accept({"f", "/e"}, 0), accept({"f", "/E"}, 0),
        accept({"f", "/nr"}, 0x02), accept({"f", "/NR"}, 0x02),
        accept({"f", "/x"}, 0x20), accept({"f", "/X"}, 0x20),
        accept({"f", "/r"}, 0, 0x01), accept({"f", "/R"}, 0, 0x01),
        accept({"f", "\\NoId"}, 0, 0x02), accept({"f", "\\NoIdX"}, 0, 0x02),
        accept({"f", "\\NoOemId"}, 0, 0x08), accept({"f", "\\NoOemIdXYZ"}, 0, 0x08),
        accept({"f", "\\SphyAll"}, 0x10),
        accept({"f", "/s", "/NR", "/x", "/d"}, 0x32),
        accept({"f", "/S", "/s", "/S"}, 0x10),
        accept({"f", "/C", "/R", "\\NoId", "\\NoOemId", "/X"}, 0x28, 0x0B),
        refuse({"f", "/Nr"}), refuse({"f", "/nR"}), refuse({"f", "/S1"}), refuse({"f", "/q"}),
        refuse({"f", "\\noid"}), refuse({"f", "\\NoI"}), refuse({"f", "\\NoOem"}), refuse({"f", "\\sphy"}),
        refuse({"f", "-s"}), refuse({"f", "/"}), refuse({"f", ""}), refuse({"f", "/?"}), refuse({"f", "-H"}),
        refuse({"/S", "bios.rom"}), refuse({"f", "/S", "/q"}), refuse({"f", "/q", "/S"})));

// Any other spelling, a prefix, a suffix, a space or the empty string, is not a help argument.
TEST(HelpArgument, OnlyTheSixFormsExactly) {
    for (const char* help : {"/?", "-?", "/h", "-h", "/H", "-H"}) EXPECT_TRUE(vq::isHelpArgument(help)) << help;
    for (const char* other : {"?", "/help", "-help", "/?x", "--h", "h", "/ ?", ""}) EXPECT_FALSE(vq::isHelpArgument(other)) << other;
}

}  // namespace
