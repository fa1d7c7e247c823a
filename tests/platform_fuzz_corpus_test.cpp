// The committed corpus of the platform fuzz targets, replayed in every build.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>

#include "fuzz/platform_inputs.hpp"

namespace {

namespace fs = std::filesystem;

TEST(PlatformFuzzCorpus, EveryInputRunsThroughItsTarget) {
    const std::map<std::string, std::function<void(std::span<const vq::u8>)>> targets{
        {"acpi_tables", vfuzz::acpiTables},
        {"s5_sleep_type", vfuzz::s5SleepType},
    };
    for (const auto& [name, target] : targets) {
        const fs::path directory = fs::path(VELQUARD_SOURCE_DIR) / "fuzz" / "corpus" / name;
        ASSERT_TRUE(fs::is_directory(directory)) << directory;
        int inputs = 0;
        for (const auto& entry : fs::directory_iterator(directory)) {
            std::ifstream in(entry.path(), std::ios::binary);
            const std::vector<vq::u8> input{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
            target(input);
            ++inputs;
        }
        EXPECT_GT(inputs, 0) << name;
    }
}

// The seeds are the board's real tables: the program finds them and the
// board switches off, so a seed that no longer reaches the tables shows here.
TEST(PlatformFuzzCorpus, SeedTablesSwitchTheBoardOff) {
    for (const char* placement : {"above", "below"}) {
        const fs::path seed = fs::path(VELQUARD_SOURCE_DIR) / "fuzz" / "corpus" / "acpi_tables" / placement;
        std::ifstream in(seed, std::ios::binary);
        const std::vector<vq::u8> tables{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        ASSERT_EQ(tables.size(), vfuzz::acpiAreaBytes) << seed;
        const auto board = vfuzz::acpiBoard(tables, placement);
        const auto result = vsim::runOnBoard(
            *board,
            [](vq::Machine& machine, int, const char* const*) {
                vq::Program program{machine};
                vq::powerOff(program);
                machine.exitProgram(0);
            },
            {"test"});
        EXPECT_EQ(result.outcome, vsim::Outcome::powerOff) << placement;
    }
}

}  // namespace
