// Whole runs of the utility on a board whose firmware offers the region
// table: saving and updating region by region, the order of the commands on
// the wire, the tables that send the run back to the request-block service,
// and the failures that must not read as a success.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "kit/update_images.hpp"
#include "tests/programmer_fixture.hpp"
#include "tests/service_block_table_fixture.hpp"
#include "tests/support/carried_items.hpp"
#include "tests/support/image_file.hpp"
#include "tests/support/screen_golden.hpp"
#include "tests/support/update_run.hpp"

namespace {

namespace fs = std::filesystem;
using namespace btest;
using vsim::Outcome;
using vtest::flashOperations;

std::vector<u8> fileBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

bool shows(vsim::VirtualBoard& board, const std::string& line) {
    return vtest::screenOf(board).find(line) != std::string::npos;
}

std::size_t count(const std::vector<std::string>& list, const std::string& item) {
    return static_cast<std::size_t>(std::count(list.begin(), list.end(), item));
}

std::vector<std::string> regionOperations(const std::vector<std::string>& sent, const std::string& operation) {
    std::vector<std::string> out;
    for (const std::string& s : sent)
        if (s.rfind(operation + " ", 0) == 0) out.push_back(s.substr(operation.size() + 1));
    return out;
}

TEST(BlockTableRun, SaveWritesTheFlashRegionByRegionKeptRegionIncluded) {
    auto board = blockTableBoard();
    std::vector<u8>& flash = board->chips()[0].bytes;
    flash[0x20] = 0x5A;  // in the type-127 region, which only this interface reads here
    const vtest::ImageFile target(std::vector<u8>{});
    const vsim::RunResult result = vtest::runProgram(*board, {target.name(), "/S"});
    EXPECT_TRUE(vtest::endedWith(*board, result, {Outcome::exit, 0, 7, 0, 0x0607}));
    EXPECT_TRUE(fileBytes(target.name()) == flash);
    EXPECT_EQ(commands(*board), (std::vector<std::string>{"layout", "open", "read 0x0", "read 0x800000", "read 0x880000",
                                                          "read 0xF00000", "close"}));
    // The request-block service read nothing for the save.
    for (const std::string& op : flashOperations(*board)) EXPECT_NE(op.rfind("read ", 0), 0u) << op;
    EXPECT_TRUE(shows(*board, "   Saving BIOS success !"));
    EXPECT_FALSE(board->chips()[0].changed);
    EXPECT_TRUE(board->faults().empty());
}

TEST(BlockTableRun, UpdateRewritesOnlyTheRegionsThatDifferAndVerifies) {
    auto board = blockTableBoard();
    const std::vector<u8> before = board->chips()[0].bytes;
    const vkit::Bytes image = vkit::updateImage(before, {});
    const vtest::ImageFile file(image);
    const vsim::RunResult result = vtest::runProgram(*board, {file.name()});

    EXPECT_EQ(vsim::outcomeName(result.outcome), std::string("global-reset"));
    EXPECT_TRUE(shows(*board, "   *** SPI Flash BIOS Update is Completed ***")) << vtest::screenOf(*board);
    EXPECT_TRUE(vtest::holdsUpdate(board->chips()[0].bytes, image, before));
    EXPECT_TRUE(board->faults().empty());

    // The regions the image changes, after the board's data went back in.
    const std::vector<u8> expected = vtest::withBoardData(image, before);
    std::vector<std::string> differing;
    for (const std::string start : {"0x800000", "0x880000", "0xF00000"}) {
        const std::size_t at = std::stoul(start, nullptr, 16);
        const std::size_t length = start == "0x800000" ? 0x80000 : start == "0x880000" ? 0x680000 : 0x100000;
        if (!std::equal(before.begin() + static_cast<long>(at), before.begin() + static_cast<long>(at + length),
                        expected.begin() + static_cast<long>(at)))
            differing.push_back(start);
    }
    ASSERT_FALSE(differing.empty());

    // The order on the wire: the table, the write pass (a read of every
    // programmable region, erase and write of those that differ), the
    // verify pass opened again without a close, one read per region, close.
    std::vector<std::string> wanted{"layout", "open"};
    for (const std::string start : {"0x800000", "0x880000", "0xF00000"}) {
        wanted.push_back("read " + start);
        if (std::find(differing.begin(), differing.end(), start) != differing.end()) {
            wanted.push_back("erase " + start);
            wanted.push_back("write " + start);
        }
    }
    wanted.push_back("open");
    for (const std::string start : {"0x800000", "0x880000", "0xF00000"}) wanted.push_back("read " + start);
    wanted.push_back("close");
    EXPECT_EQ(commands(*board), wanted);
    // The type-127 region is never erased or written, and the request-block
    // service programmed nothing.
    EXPECT_EQ(count(regionOperations(commands(*board), "erase"), "0x0"), 0u);
    for (const std::string& op : flashOperations(*board)) {
        EXPECT_NE(op.rfind("erase", 0), 0u) << op;
        EXPECT_NE(op.rfind("write", 0), 0u) << op;
    }
    EXPECT_TRUE(shows(*board, "   Writing BIOS(KB) :            15360"));
    EXPECT_TRUE(shows(*board, "   Verifying BIOS(KB) :          15360"));
}

// Tables the utility does not use: the update goes through the request-block
// service instead, and still ends with the new BIOS in the flash.
struct FallbackCase {
    const char* name;
    Json blockTable;
};

class BlockTableFallback : public testing::TestWithParam<FallbackCase> {};

TEST_P(BlockTableFallback, TheRequestBlockServiceProgramsTheUpdate) {
    auto board = blockTableBoard({{"blockTable", GetParam().blockTable}});
    const std::vector<u8> before = board->chips()[0].bytes;
    const vkit::Bytes image = vkit::updateImage(before, {});
    const vtest::ImageFile file(image);
    const vsim::RunResult result = vtest::runProgram(*board, {file.name(), "/NR"});
    EXPECT_TRUE(vtest::endedWith(*board, result, {Outcome::exit, 0, 9, 0, 0x0607})) << vtest::screenOf(*board);
    EXPECT_TRUE(vtest::holdsUpdate(board->chips()[0].bytes, image, before));
    EXPECT_EQ(commands(*board), (std::vector<std::string>{"layout"}));
    EXPECT_FALSE(regionOperations(flashOperations(*board), "erase").empty());
    EXPECT_TRUE(board->faults().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Tables, BlockTableFallback,
    testing::Values(
        FallbackCase{"NoTable", Json::object({{"regions", nullptr}})},
        FallbackCase{"NotMarkedValid", {{"valid", 0}}},
        FallbackCase{"NoKeptRegion", {{"regions", regionList({{0, 0x800000, 1}, {0x800000, 0x800000, 2}})}}},
        FallbackCase{"TotalZero", {{"regions", regionList({{0, 0, 127}, {0x800000, 0, 1}})}}},
        FallbackCase{"RegionPastTheFlash", {{"regions", regionList({{0, 0x800000, 127}, {0x800000, 0x800001, 1}})}}},
        FallbackCase{"LengthsWrapRoundTo32Bits",
                     {{"regions", regionList({{0, 0x800000, 127}, {0x800000, 0x800000, 1}, {0, 0xFFFFFFFF, 2}})}}},
        FallbackCase{"CountBeyondTheTable", {{"count", 7281}}}),
    [](const testing::TestParamInfo<FallbackCase>& info) { return std::string(info.param.name); });

// Nothing was programmed: the run ends as an image for another flash size
// does, through the ending table without a power cycle.
struct MismatchEnding {
    const char* name;
    std::vector<std::string> options;
    Outcome outcome;
    vq::u8 exitCode;
    bool offPrompt;
};

class LayoutTotalMismatch : public testing::TestWithParam<MismatchEnding> {};

TEST_P(LayoutTotalMismatch, IsNoCompletedUpdateAndEndsAsAnyImageThatDoesNotFit) {
    const MismatchEnding& c = GetParam();
    // The regions leave the flash's last 4 KiB uncovered: 4 KiB short of the image.
    auto board = blockTableBoard({{"blockTable", {{"regions", regionList({{0, 0x800000, 127}, {0x800000, 0x7FF000, 1}})}}}});
    const std::vector<u8> before = board->chips()[0].bytes;
    const vtest::ImageFile file(vkit::updateImage(before, {}));
    std::vector<std::string> arguments{file.name()};
    arguments.insert(arguments.end(), c.options.begin(), c.options.end());
    const vsim::RunResult result = vtest::runProgram(*board, arguments);
    EXPECT_TRUE(shows(*board, "   !! File size not match with BIOS ROM size !!")) << vtest::screenOf(*board);
    EXPECT_FALSE(shows(*board, "Completed"));
    EXPECT_FALSE(shows(*board, "power cycling"));
    EXPECT_EQ(shows(*board, "   Press Any Key to Turn System Off..."), c.offPrompt) << vtest::screenOf(*board);
    EXPECT_EQ(vsim::outcomeName(result.outcome), std::string(vsim::outcomeName(c.outcome)));
    if (c.outcome == Outcome::exit) {
        EXPECT_EQ(result.exitCode, c.exitCode);
    }
    EXPECT_EQ(commands(*board), (std::vector<std::string>{"layout"}));
    EXPECT_TRUE(vtest::nothingProgrammed(*board));
}

INSTANTIATE_TEST_SUITE_P(Endings, LayoutTotalMismatch,
                         testing::Values(MismatchEnding{"NoOption", {}, Outcome::waitingForKey, 0, true},
                                         MismatchEnding{"R", {"/R"}, Outcome::reset, 0, false},
                                         MismatchEnding{"NR", {"/NR"}, Outcome::exit, 1, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// A refusal inside programming leaves the flash byte for byte as it was, the
// variable store included: the setup variable still holds what was saved,
// so it is not written again, however often the update is refused.
TEST(BlockTableRun, RefusalsInARowLeaveTheFlashAsItWas) {
    auto board = blockTableBoard({{"blockTable", {{"regions", regionList({{0, 0x800000, 127}, {0x800000, 0x7FF000, 1}})}}}});
    const std::vector<u8> before = board->chips()[0].bytes;
    const vtest::ImageFile file(vkit::updateImage(before, {}));
    for (int run = 1; run <= 3; ++run) {
        SCOPED_TRACE(run);
        const vsim::RunResult result = vtest::runProgram(*board, {file.name(), "/NR"});
        EXPECT_EQ(result.exitCode, 1);
        EXPECT_TRUE(shows(*board, "   !! File size not match with BIOS ROM size !!")) << vtest::screenOf(*board);
        EXPECT_TRUE(board->chips()[0].bytes == before);
    }
    EXPECT_GT(board->counters()["variableGets"], 0u) << "the setup variable was saved and compared";
    EXPECT_EQ(board->counters()["variableSets"], 0u);
}

TEST(BlockTableRun, ARegionThatNeverVerifiesIsReportedAndNoCompletedUpdate) {
    const std::vector<u8> flash = blockTableBoard()->chips()[0].bytes;
    const vkit::Bytes image = vkit::updateImage(flash, {});
    // A cell of the new code that keeps the old value of a bit the update changes.
    std::size_t at = 0x880000;
    while (at < 0xF00000 && image[at] == flash[at]) ++at;
    ASSERT_LT(at, 0xF00000u);
    const u8 bit = static_cast<u8>((image[at] ^ flash[at]) & -(image[at] ^ flash[at]));
    auto board = blockTableBoard({{"flashService", {{"faults", {{"stuckBits", {{{"offset", at}, {"mask", bit},
                                                                                {"value", flash[at] & bit}}}}}}}}});
    const vtest::ImageFile file(image);
    const vsim::RunResult result = vtest::runProgram(*board, {file.name()});
    EXPECT_TRUE(shows(*board, "   !!! Verify failed: 1 region(s) still differ, first at 0xFF880000 !!!"))
        << vtest::screenOf(*board);
    EXPECT_FALSE(shows(*board, "Completed"));
    EXPECT_EQ(result.outcome, Outcome::exit);
    EXPECT_EQ(result.exitCode, 1);
    const std::vector<std::string> sent = commands(*board);
    EXPECT_EQ(count(regionOperations(sent, "erase"), "0x880000"), 4u);  // the write pass and three attempts
    EXPECT_EQ(count(regionOperations(sent, "read"), "0x880000"), 4u);   // one in the write pass, three verifying
}

TEST(BlockTableRun, ASaveWhoseRegionCannotBeReadEndsWithCode1AndNoFile) {
    auto board = blockTableBoard({{"blockTable", {{"faults", {{"readFails", {{{"offset", "0x900000"}}}}}}}}});
    const fs::path target = fs::path(testing::TempDir()) / "velquard-bt-run-save";
    fs::remove(target);
    const vsim::RunResult result = vtest::runProgram(*board, {target.string(), "/S"});
    EXPECT_EQ(result.outcome, Outcome::exit);
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_TRUE(shows(*board, "  !!! Not able to save BIOS file successfully !!!")) << vtest::screenOf(*board);
    EXPECT_FALSE(fs::exists(target));
}

}  // namespace

namespace {

// A table whose lengths add up to the image's size but whose regions do not
// all lie inside it cannot program this image: the request-block service does.
TEST(BlockTableRun, ATableThatDoesNotFitTheImageLeavesTheUpdateToTheRequestBlockService) {
    // A BIOS part alone (8 MiB), accepted on a flash without a descriptor.
    vsim::BoardImage made = vtest::boardWithFlash({.withoutDescriptor = true}, "block-table");
    made.config["blockTable"]["regions"] = regionList({{0, 0x400000, 127}, {0xC00000, 0x400000, 1}});
    auto board = vtest::boardFrom(made);
    const std::vector<u8> before = board->chips()[0].bytes;
    const vkit::Bytes image = vkit::updateImage(before, {.biosOnly = true});
    ASSERT_EQ(image.size(), 0x800000u);
    const vtest::ImageFile file(image);
    const vsim::RunResult result = vtest::runProgram(*board, {file.name(), "/NR"});
    EXPECT_TRUE(vtest::endedWith(*board, result, {Outcome::exit, 0, 9, 0, 0x0607})) << vtest::screenOf(*board);
    EXPECT_EQ(commands(*board), (std::vector<std::string>{"layout"}));
    EXPECT_FALSE(regionOperations(flashOperations(*board), "erase").empty());
    const auto biosPart = [](const std::vector<u8>& bytes) { return std::vector<u8>(bytes.end() - 0x800000, bytes.end()); };
    std::vector<u8> whole = before;
    std::copy(image.begin(), image.end(), whole.end() - 0x800000);
    EXPECT_TRUE(vtest::holdsWithSetupKept(biosPart(board->chips()[0].bytes), biosPart(vtest::withBoardData(whole, before)),
                                          biosPart(before)));
}

}  // namespace
