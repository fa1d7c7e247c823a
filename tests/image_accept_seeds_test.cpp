// The seeds of the (flash, image) fuzz target reach the paths they are
// named for: a fuzzer that starts from them starts on both sides of the rules.
#include <gtest/gtest.h>

#include <filesystem>

#include "fuzz/accept_inputs.hpp"
#include "tests/oracle_tools.hpp"

namespace {

TEST(ImageAcceptSeeds, EachEndsAsItsNameSays) {
    const std::map<std::string, vq::u8> expected{
        {"next-release", 0},         {"bios-part-only", 0},           {"dated-board", 0},
        {"policy-00-version-10", 0}, {"bios-region-at-0", 0},         {"flash-without-descriptor", 0},
        {"noid-other-flash-size", 0}, {"other-board", 1},             {"record-version-above", 1},
    };
    const auto directory = std::filesystem::path(VELQUARD_SOURCE_DIR) / "fuzz" / "corpus" / "image_accept";
    for (const auto& [name, code] : expected) {
        const std::vector<vq::u8> input = vtest::readFile(directory / name);
        const vsim::RunResult result = vfuzz::imageAcceptance(input);
        EXPECT_EQ(result.outcome, vsim::Outcome::exit) << name;
        EXPECT_EQ(result.exitCode, code) << name;
    }
}

}  // namespace
