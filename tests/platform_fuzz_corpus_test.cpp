// The seeds of the ACPI fuzz target are a board's real tables; the corpus
// itself is replayed with the other targets' (image_fuzz_corpus_test.cpp).
#include <gtest/gtest.h>

#include <filesystem>

#include "fuzz/platform_inputs.hpp"
#include "tests/oracle_tools.hpp"

namespace {

namespace fs = std::filesystem;

// The seeds are the board's real tables: the program finds them and the
// board switches off, so a seed that no longer reaches the tables shows here.
TEST(PlatformFuzzCorpus, SeedTablesSwitchTheBoardOff) {
    for (const char* placement : {"above", "below"}) {
        const fs::path seed = fs::path(VELQUARD_SOURCE_DIR) / "fuzz" / "corpus" / "acpi_tables" / placement;
        const std::vector<vq::u8> tables = vtest::readFile(seed);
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
