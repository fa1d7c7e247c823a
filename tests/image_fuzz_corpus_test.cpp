// The committed fuzz corpus, replayed through the targets' code in every
// build, so that an input that once broke a parser keeps being tried.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>

#include "fuzz/accept_inputs.hpp"
#include "fuzz/board_inputs.hpp"
#include "fuzz/carry_over_inputs.hpp"
#include "fuzz/fuzz_inputs.hpp"
#include "fuzz/layout_inputs.hpp"
#include "fuzz/platform_inputs.hpp"
#include "fuzz/store_inputs.hpp"
#include "fuzz/variable_inputs.hpp"
#include "tests/oracle_tools.hpp"

namespace {

namespace fs = std::filesystem;

// Every file in fuzz/corpus/<target> is passed to its target function. An exception or crash from
// any input fails the test.
TEST(FuzzCorpus, EveryInputRunsThroughItsTarget) {
    // image_accept is wrapped so that its result can be thrown away; every other target is called
    // as it is.
    const std::map<std::string, std::function<void(std::span<const vq::u8>)>> targets{
        {"volume_walk", vfuzz::volumeWalk},
        {"image_scan", vfuzz::imageScan},
        {"file_bdr", vfuzz::fileBdr},
        {"region_checksums", vfuzz::regionChecksums},
        {"carry_over", vfuzz::carryOver},
        {"acpi_tables", vfuzz::acpiTables},
        {"s5_sleep_type", vfuzz::s5SleepType},
        {"image_accept", [](std::span<const vq::u8> data) { (void)vfuzz::imageAcceptance(data); }},
        {"variable_answers", vfuzz::variableAnswers},
        {"region_table", vfuzz::regionTable},
        {"variable_store", vfuzz::variableStore},
        {"board_json", vfuzz::boardJson},
    };
    for (const auto& [name, target] : targets) {
        // The corpus is read from the source tree, located by VELQUARD_SOURCE_DIR, so the test
        // needs that tree at run time.
        const fs::path directory = fs::path(VELQUARD_SOURCE_DIR) / "fuzz" / "corpus" / name;
        // A missing directory stops the whole test there, and the targets after it are not tried.
        ASSERT_TRUE(fs::is_directory(directory)) << directory;
        int inputs = 0;
        // directory_iterator is neither ordered nor recursive. Inputs run in whatever order the
        // filesystem gives.
        for (const auto& entry : fs::directory_iterator(directory)) {
            const std::vector<vq::u8> input = vtest::readFile(entry.path());
            target(input);
            ++inputs;
        }
        // An empty directory fails, so no target can go untested without anyone noticing.
        EXPECT_GT(inputs, 0) << name;
    }
}

}  // namespace
