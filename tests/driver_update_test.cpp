// Whole updates on the default board: the screen of a run from the title to
// the count-down, what went over the wire, what the flash holds afterwards,
// and the runs that must not read as a success.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "kit/update_images.hpp"
#include "kit/variable_store_writer.hpp"
#include "sim/variable_store.hpp"
#include "tests/programmer_fixture.hpp"
#include "tests/support/carried_items.hpp"
#include "tests/support/image_file.hpp"
#include "tests/support/screen_golden.hpp"
#include "tests/support/update_run.hpp"

namespace {

using namespace vtest;
using vsim::Json;
using vsim::Outcome;

std::string labelled(const std::string& label, const std::string& value) {
    std::string row = "   " + label;
    row.resize(33, ' ');
    return row + value;
}

std::vector<std::string> headOfTheRun(const ImageFile& file) {
    return {"", "  TESSARIN SPI Flash BIOS Update Utility v0.65", "", "   Checking BIOS information....",
            labelled("Flash Type   : ", "W25Q128JV"), labelled("Loading BIOS image : ", file.name()),
            "   Prepare to program MAIN BIOS ....", "   Verifying BIOS(KB) :          16384"};
}

// Flash offsets of the blocks that differ between the flash and the image.
std::vector<u32> changedBlocks(const std::vector<u8>& flash, const vkit::Bytes& image) {
    std::vector<u32> blocks;
    for (u32 at = 0; at < flashBytes; at += blockBytes)
        if (!std::equal(flash.begin() + at, flash.begin() + at + blockBytes, image.begin() + at)) blocks.push_back(at);
    return blocks;
}

TEST(Update, ANewerBiosIsProgrammedVerifiedAndTheBoardPowerCycled) {
    auto board = presetBoard();
    const std::vector<u8> before = board->chips()[0].bytes;
    const vkit::Bytes image = vkit::updateImage(before, {});
    const ImageFile file(image);
    // What the flash must hold: the new image with the board's own data kept.
    const std::vector<u8> carried = vtest::withBoardData(image, before);

    const vsim::RunResult result = runProgram(*board, {file.name()});

    std::vector<std::string> rows = headOfTheRun(file);
    rows.insert(rows.end(), {"   *** SPI Flash BIOS Update is Completed ***",
                             "   A power cycling reset is required to finish the BIOS update process.",
                             "   Please wait for the reset in 0 seconds..."});
    EXPECT_TRUE(screenIs(*board, {rows, {{7, 33, 5, 15}, {10, 32, 1, 15}}}));
    EXPECT_EQ(vsim::outcomeName(result.outcome), std::string("global-reset"));
    EXPECT_TRUE(vtest::holdsUpdate(board->chips()[0].bytes, image, before));

    // The minimum on the wire: the changed blocks and the last one, the
    // topmost erased first; the default board's controller makes the region
    // policy read the part below the BIOS through the service.
    const std::vector<u32> changed = changedBlocks(before, carried);
    ASSERT_FALSE(changed.empty());
    // The chip sequence first asks the firmware how the board switches chips.
    std::vector<std::string> expected{"dual-bios-query", "begin", "read FF000000+800000", "erase FFFF0000"};
    std::vector<u32> programmed = changed;
    if (programmed.back() != flashBytes - blockBytes) programmed.push_back(flashBytes - blockBytes);
    for (u32 b : programmed) expected.push_back("erase " + blockAddress(flashBottom + b));
    for (u32 b : programmed) expected.push_back("write " + blockAddress(flashBottom + b));
    for (u32 b : programmed)
        if (b < biosBytes) expected.push_back("read " + blockAddress(flashBottom + b));
    expected.push_back("end");
    std::vector<std::string> sent = flashOperations(*board);
    // What the checks before programming asked for (the descriptor reads) comes first.
    const auto notify = std::find(sent.begin(), sent.end(), "notify");
    ASSERT_NE(notify, sent.end());
    EXPECT_EQ(std::vector<std::string>(notify + 1, sent.end()), expected);
    EXPECT_EQ(board->counters()["flashNotifies"], 1u);
    EXPECT_EQ(board->counters()["flashProtocolFaults"], 0u);

    // The power button was masked before the notify: PM1 enable written with bit 8 clear.
    bool masked = false;
    for (const Json* e : board->log().ofKind("port-write"))
        if ((*e)["port"] == "0x1802" && (std::stoul((*e)["value"].get<std::string>(), nullptr, 16) & 0x100) == 0) masked = true;
    EXPECT_TRUE(masked);
    EXPECT_TRUE(board->faults().empty());
}

TEST(Update, WithNrTheCompletedUpdateReturnsToDosWithExitCode0) {
    auto board = presetBoard();
    const std::vector<u8> before = board->chips()[0].bytes;
    const vkit::Bytes image = vkit::updateImage(before, {});
    const ImageFile file(image);
    const vsim::RunResult result = runProgram(*board, {file.name(), "/NR"});
    std::vector<std::string> rows = headOfTheRun(file);
    rows.push_back("   *** SPI Flash BIOS Update is Completed ***");
    EXPECT_TRUE(screenIs(*board, {rows, {{7, 33, 5, 15}}}));
    EXPECT_TRUE(endedWith(*board, result, {Outcome::exit, 0, 9, 0, 0x0607}));
    EXPECT_TRUE(vtest::holdsUpdate(board->chips()[0].bytes, image, before));
}

// However the user asked to end, a block that never verifies ends the run
// at the DOS prompt with exit code 1 and no completion line.
class UpdateNotVerified : public testing::TestWithParam<std::vector<std::string>> {};

TEST_P(UpdateNotVerified, ReportsTheBlocksAndReturnsToDosWithExitCode1) {
    auto board = presetBoard();
    const vkit::Bytes image = vkit::updateImage(board->chips()[0].bytes, {});
    const std::vector<u32> changed = changedBlocks(board->chips()[0].bytes, image);
    ASSERT_FALSE(changed.empty());
    const u32 failing = changed.back();
    board = boardWith({{"flashService", {{"faults", {{"programFails", {{{"offset", failing}}}}}}}}});
    const ImageFile file(image);
    std::vector<std::string> arguments{file.name()};
    arguments.insert(arguments.end(), GetParam().begin(), GetParam().end());

    const vsim::RunResult result = runProgram(*board, arguments);

    std::vector<std::string> rows = headOfTheRun(file);
    rows.insert(rows.end(), {"   !!! Verify failed: 1 block(s) still differ, first at 0x" + blockAddress(flashBottom + failing) + " !!!",
                             "   The flash does not hold the new BIOS. Run the update again before restarting."});
    EXPECT_TRUE(screenIs(*board, {rows, {{7, 33, 5, 15}}}));
    EXPECT_TRUE(endedWith(*board, result, {Outcome::exit, 1, 10, 0, 0x0607}));
}

INSTANTIATE_TEST_SUITE_P(Endings, UpdateNotVerified,
                         testing::Values(std::vector<std::string>{}, std::vector<std::string>{"/NR"},
                                         std::vector<std::string>{"/R"}));

// An image stating a 32 MiB flash, taken with \NoId on a 16 MiB one: the
// carry-over reads the flash's bottom where no chip answers. Reads that
// delivered nothing prove nothing, so the MAC address is not silently
// replaced: the update stops before any erase.
TEST(Update, AFlashBottomNoReadDeliveredStopsTheUpdateBeforeAnyErase) {
    auto board = presetBoard();
    const std::vector<u8> before = board->chips()[0].bytes;
    const ImageFile file(vkit::updateImage(before, {.statedRomSize = 0x2000000}));
    const vsim::RunResult result = runProgram(*board, {file.name(), "\\NoId"});
    EXPECT_EQ(result.outcome, Outcome::exit);
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_NE(screenOf(*board).find("!!! Not able to Read ROM Data Successfully !!!"), std::string::npos) << screenOf(*board);
    EXPECT_TRUE(nothingProgrammed(*board));
    EXPECT_TRUE(board->chips()[0].bytes == before);
}

// The user's setup survives the update through the flash's variable store:
// programming puts the new BIOS's defaults there, and the utility writes the
// user's contents back over the new setup variable (all of them when the
// sizes agree, the first 80 bytes over the new defaults when they do not),
// while every other variable holds the new BIOS's value.
struct SetupCase {
    const char* name;
    std::size_t newSetupSize;
};

class UpdateKeepsSetup : public testing::TestWithParam<SetupCase> {};

std::vector<u8> shownData(const std::vector<u8>& flash, std::u16string_view name) {
    const auto store = vsim::findVariableStore(flash);
    if (!store) return {};
    for (const vsim::StoredVariable* v : vsim::visibleVariables(*store))
        if (v->name == name) return {flash.begin() + static_cast<long>(v->dataOffset),
                                     flash.begin() + static_cast<long>(v->dataOffset + v->dataSize)};
    return {};
}

TEST_P(UpdateKeepsSetup, TheSetupVariableKeepsTheUsersContentsAndTheRestTakeTheNewBios) {
    auto board = presetBoard();
    const std::vector<u8> before = board->chips()[0].bytes;
    vkit::Bytes image = vkit::updateImage(before, {});
    vkit::VariableStore defaults = vkit::boardVariables(1);
    for (vkit::Variable& v : defaults.variables)
        if (v.name == u"AMITSESetup") v.data.resize(GetParam().newSetupSize, 0x5A);
    ASSERT_TRUE(vkit::replaceVariables(image, defaults));
    const ImageFile file(image);

    const std::vector<u8> user = shownData(before, u"AMITSESetup");
    const std::vector<u8> fresh = shownData(image, u"AMITSESetup");
    ASSERT_EQ(user.size(), 600u);
    ASSERT_EQ(fresh.size(), GetParam().newSetupSize);
    ASSERT_NE(std::vector<u8>(user.begin(), user.begin() + 80), std::vector<u8>(fresh.begin(), fresh.begin() + 80));

    const vsim::RunResult result = runProgram(*board, {file.name(), "/NR"});
    EXPECT_TRUE(endedWith(*board, result, {Outcome::exit, 0, 9, 0, 0x0607}));
    const std::vector<u8>& after = board->chips()[0].bytes;

    std::vector<u8> kept = fresh;
    const std::size_t carried = user.size() == fresh.size() ? user.size() : 80;
    std::copy_n(user.begin(), carried, kept.begin());
    EXPECT_EQ(shownData(after, u"AMITSESetup"), kept);
    for (const std::u16string_view other : {u"Timeout", u"Setup", u"BootOrder", u"MemoryTypeInformation"}) {
        EXPECT_EQ(shownData(after, other), shownData(image, other)) << vsim::narrowText(other);
        EXPECT_FALSE(shownData(after, other).empty());
    }
    // One set, and it went into the flash's store.
    std::size_t sets = 0;
    for (const Json* e : board->log().ofKind("variable-request"))
        if ((*e)["request"] == "set") {
            ++sets;
            EXPECT_EQ((*e)["status"], 0);
        }
    EXPECT_EQ(sets, 1u);
    EXPECT_TRUE(holdsUpdate(after, image, before));
}

INSTANTIATE_TEST_SUITE_P(Sizes, UpdateKeepsSetup,
                         testing::Values(SetupCase{"EqualSizes", 600}, SetupCase{"NewBiosLarger", 700},
                                         SetupCase{"NewBiosSmaller", 500}),
                         [](const testing::TestParamInfo<SetupCase>& info) { return std::string(info.param.name); });

TEST(Update, SaveJobWritesTheFlashAndEndsWithExitCode0) {
    auto board = presetBoard();
    const ImageFile target(std::vector<u8>{});  // a file name of its own, replaced by the save
    const vsim::RunResult result = runProgram(*board, {target.name(), "/S"});
    EXPECT_TRUE(screenIs(*board, {{"", "  TESSARIN SPI Flash BIOS Update Utility v0.65", "",
                                   "   Checking BIOS information....",
                                   "   Start saving BIOS process. It may take a while......",
                                   "   Reading BIOS from flash ROM....", "   Writing BIOS to disk.....",
                                   "   Original BIOS was saved to " + target.name()}}));
    EXPECT_TRUE(endedWith(*board, result, {Outcome::exit, 0, 8, 0, 0x0607}));
    std::ifstream in(target.name(), std::ios::binary);
    const std::vector<u8> saved{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    EXPECT_TRUE(saved == board->chips()[0].bytes);
}

}  // namespace
