// The whole-run fuzz target's judge, and its committed corpus replayed:
// every input that once broke the promise, and the seeds, run the program
// again and must keep it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "fuzz/whole_run_inputs.hpp"
#include "kit/default_board.hpp"
#include "kit/update_images.hpp"
#include "tests/oracle_tools.hpp"
#include "tests/support/carried_items.hpp"

namespace {

namespace fs = std::filesystem;
using vq::u8;

// The judge's own reader and the one built on the program's views find the
// same carried items on the default board and on the fuzz target's board.
TEST(WholeRunJudge, ItsReaderCarriesWhatTheProgramsViewsFind) {
    const vkit::Bytes flash = vkit::defaultBoardFlash();
    const vkit::Bytes image = vkit::updateImage(flash, {});
    const std::vector<u8> f(flash.begin(), flash.end()), i(image.begin(), image.end());
    const vfuzz::carried::Expectation e = vfuzz::carried::expectedUpdate(f, i, {});
    ASSERT_TRUE(e.mayComplete) << e.why;
    EXPECT_FALSE(e.keepInPlace);
    EXPECT_TRUE(std::all_of(e.judged.begin(), e.judged.end(), [](bool b) { return b; }));
    EXPECT_TRUE(e.bytes == vtest::withBoardData(i, f));
    EXPECT_FALSE(e.bytes == i);  // the board's items differ from the release's placeholders

    const vfuzz::WholeRunBase& small = vfuzz::wholeRunBase();
    const vfuzz::carried::Expectation s = vfuzz::carried::expectedUpdate(small.flash, small.image, {});
    ASSERT_TRUE(s.mayComplete) << s.why;
    EXPECT_TRUE(s.bytes == vtest::withBoardData(small.image, small.flash));
    const vfuzz::carried::Expectation noId = vfuzz::carried::expectedUpdate(small.flash, small.image, {.noId = true});
    EXPECT_TRUE(noId.bytes == vtest::withBoardData(small.image, small.flash, false));
}

// A chip without the board's MAC, or without its board data, is no update.
TEST(WholeRunJudge, AChipThatLostACarriedItemIsNoUpdate) {
    const vfuzz::WholeRunBase& base = vfuzz::wholeRunBase();
    const vfuzz::carried::Expectation e = vfuzz::carried::expectedUpdate(base.flash, base.image, {});
    EXPECT_EQ(vfuzz::chipHoldsUpdate(e.bytes, base.flash, e), "");
    for (const vtest::ByteRange& item : vtest::carriedRanges(base.flash)) {
        std::vector<u8> lost = e.bytes;
        std::copy_n(base.image.begin() + static_cast<long>(item.offset), item.length, lost.begin() + static_cast<long>(item.offset));
        if (lost == e.bytes) continue;
        EXPECT_NE(vfuzz::chipHoldsUpdate(lost, base.flash, e), "") << "the item at 0x" << std::hex << item.offset;
    }
}

// Items the reader must not count: a flash record in a volume whose header
// states a length of 0 is no record, and an image whose only volume states
// one holds none (so no update of it may complete).
TEST(WholeRunJudge, AVolumeHeaderOfLengthZeroHoldsNothing) {
    const vfuzz::WholeRunBase& base = vfuzz::wholeRunBase();
    vfuzz::carried::Record record{};
    ASSERT_EQ(vfuzz::carried::imageRecord(base.image, record), vfuzz::carried::Search::found);
    std::vector<u8> image = base.image;
    image[record.volume + 48] = 0;
    image[record.volume + 49] = 0;
    EXPECT_NE(vfuzz::carried::imageRecord(image, record), vfuzz::carried::Search::found);
    EXPECT_FALSE(vfuzz::carried::expectedUpdate(base.flash, image, {}).mayComplete);
}

TEST(WholeRun, TheBoardUpdatesWithoutFaults) {
    EXPECT_EQ(vfuzz::wholeRunVerdict({}), "updated");
    const std::vector<u8> dual{vfuzz::wholeRunDual};
    EXPECT_EQ(vfuzz::wholeRunVerdict(dual), "updated");
}

std::vector<std::string> corpus() {
    std::vector<std::string> names;
    const fs::path directory = fs::path(VELQUARD_SOURCE_DIR) / "fuzz" / "corpus" / "whole_run";
    if (fs::is_directory(directory))
        for (const auto& entry : fs::directory_iterator(directory)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

class WholeRunCorpus : public testing::TestWithParam<std::string> {};

TEST_P(WholeRunCorpus, KeepsThePromise) {
    const fs::path path = fs::path(VELQUARD_SOURCE_DIR) / "fuzz" / "corpus" / "whole_run" / GetParam();
    const std::vector<u8> input = vtest::readFile(path);
    const std::string verdict = vfuzz::wholeRunVerdict(input);
    EXPECT_TRUE(vfuzz::promiseKept(verdict)) << verdict;
    std::cout << GetParam() << ": " << verdict << "\n";
}

INSTANTIATE_TEST_SUITE_P(Inputs, WholeRunCorpus, testing::ValuesIn(corpus()), [](const testing::TestParamInfo<std::string>& info) {
    std::string name = info.param;
    for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    return name;
});

TEST(WholeRunCorpus, IsThere) { EXPECT_FALSE(corpus().empty()); }

}  // namespace
