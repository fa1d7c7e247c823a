// Saving the flash region by region through the block-table interface: the
// file, the commands, the screen, and every failure reported as one, without
// a partial file or a truncated older one.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "service/save_by_layout.hpp"
#include "tests/service_block_table_fixture.hpp"
#include "tests/support/program_body.hpp"
#include "tests/support/screen_golden.hpp"

namespace {

namespace fs = std::filesystem;
using namespace btest;

// A file of its own folder, so that what a save leaves beside it shows.
fs::path scratch(const std::string& name) {
    const fs::path folder = fs::path(testing::TempDir()) / ("velquard-bt-" + name);
    fs::remove_all(folder);
    fs::create_directories(folder);
    return folder / "saved.rom";
}

std::vector<u8> fileBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

vsim::RunResult save(vsim::VirtualBoard& board, const fs::path& file) {
    return vtest::runBody(board, [&](vq::Program& p) {
        ASSERT_TRUE(layoutInUse(p));
        vq::saveByLayout(p, file.string().c_str());
    });
}

TEST(SaveByLayout, TheFileEqualsTheFlashByteForByteKeptRegionIncluded) {
    auto board = blockTableBoard();
    std::vector<u8>& flash = board->chips()[0].bytes;
    flash[0x10] = 0x5A;          // inside the type-127 region
    flash[flashBytes - 1] = 0xA5;  // the last byte of the last region
    const fs::path file = scratch("whole");
    const vsim::RunResult result = save(*board, file);
    EXPECT_EQ(result.outcome, vsim::Outcome::exit);
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_TRUE(fileBytes(file) == flash);
    EXPECT_EQ(commands(*board), (std::vector<std::string>{"layout", "open", "read 0x0", "read 0x800000", "read 0x880000",
                                                          "read 0xF00000", "close"}));
    const std::string name = file.string();
    EXPECT_TRUE(vtest::screenIs(*board, {{"", "", "   Reading BIOS.....             15728640",
                                          "   Saving BIOS into file :       " + name, "   Saving BIOS success !"}}));
    EXPECT_FALSE(board->chips()[0].changed);
    EXPECT_TRUE(board->faults().empty());
}

TEST(SaveByLayout, BytesNoRegionCoversAreSavedAs0xFFAndEmptyEntriesAreNotRead) {
    auto board = blockTableBoard(
        {{"blockTable", {{"regions", regionList({{0, 0x800000, 127}, {0x880000, 0, 1}, {0x900000, 0x700000, 2}})}}}});
    const std::vector<u8> flash = board->chips()[0].bytes;
    const fs::path file = scratch("gap");
    EXPECT_EQ(save(*board, file).exitCode, 0);
    std::vector<u8> expected = flash;
    std::fill(expected.begin() + 0x800000, expected.begin() + 0x900000, u8{0xFF});
    EXPECT_TRUE(fileBytes(file) == expected);
    EXPECT_EQ(commands(*board), (std::vector<std::string>{"layout", "open", "read 0x0", "read 0x900000", "close"}));
}

struct FailureCase {
    const char* name;
    Json changes;
    bool outOfMemory;  // "Memory allocation error!" says it, and no failure line follows
};

class SaveByLayoutFailure : public testing::TestWithParam<FailureCase> {};

TEST_P(SaveByLayoutFailure, EndsWithCode1AndLeavesNoFileThatLooksSaved) {
    const FailureCase& c = GetParam();
    auto board = blockTableBoard(c.changes);
    const fs::path file = scratch(c.name);
    const std::vector<u8> older(100, 0x77);
    {
        std::ofstream out(file, std::ios::binary);
        out.write(reinterpret_cast<const char*>(older.data()), static_cast<std::streamsize>(older.size()));
    }
    const vsim::RunResult result = save(*board, file);
    EXPECT_EQ(result.outcome, vsim::Outcome::exit);
    EXPECT_EQ(result.exitCode, 1);
    const std::string screen = vtest::screenOf(*board);
    EXPECT_EQ(screen.find("\n  !!! Not able to save BIOS file successfully !!!\n") == std::string::npos, c.outOfMemory)
        << screen;
    EXPECT_EQ(screen.find("Memory allocation error!") != std::string::npos, c.outOfMemory) << screen;
    EXPECT_EQ(screen.find("success !"), std::string::npos) << screen;
    // The older file stays as it was, and nothing is left beside it.
    EXPECT_TRUE(fileBytes(file) == older);
    EXPECT_EQ(std::distance(fs::directory_iterator(file.parent_path()), fs::directory_iterator()), 1);
    // Every open the save sent was closed again, while there was memory to send the close in.
    const std::vector<std::string> sent = commands(*board);
    if (!c.outOfMemory) {
        EXPECT_EQ(std::count(sent.begin(), sent.end(), "open"), std::count(sent.begin(), sent.end(), "close"));
    }
    EXPECT_FALSE(board->chips()[0].changed);
    EXPECT_TRUE(board->faults().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Faults, SaveByLayoutFailure,
    testing::Values(
        FailureCase{"RegionReadFails", {{"blockTable", {{"faults", {{"readFails", {{{"offset", "0x900000"}}}}}}}}}, false},
        FailureCase{"KeptRegionReadFails", {{"blockTable", {{"faults", {{"readFails", {{{"offset", 0}}}}}}}}}, false},
        FailureCase{"ReadStatusNeverWritten", {{"blockTable", {{"faults", {{"statusUnwritten", {"0x21"}}}}}}}, false},
        FailureCase{"SaveBufferNotAllocated", {{"faults", {{"heap", {{"maxBlock", "0xFFFFFF"}}}}}}, true},
        // The table (1), the save buffer (2), the open's parameter block (3), the first region (4).
        FailureCase{"RegionBufferNotAllocated", {{"faults", {{"heap", {{"failFrom", 4}}}}}}, true},
        FailureCase{"FileNotCreated", {{"faults", {{"files", {{"openFails", true}}}}}}, false},
        FailureCase{"ShortWrite", {{"faults", {{"files", {{"shortWriteBytes", "0x800000"}}}}}}, false},
        FailureCase{"DiskFull", {{"faults", {{"files", {{"diskFullBytes", 4096}}}}}}, false}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
