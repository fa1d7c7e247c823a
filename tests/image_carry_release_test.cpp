// Update images carry a release's placeholders where each board keeps its
// own data, so that an update on the default board shows the carry-over;
// whole runs refuse what cannot be carried.
#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>

#include "image/bdr_locate.hpp"
#include "core/bytes.hpp"
#include "image/bdr_record.hpp"
#include "image/fid_record.hpp"
#include "image/firmware_volume.hpp"
#include "image/gbe_region.hpp"
#include "kit/default_board.hpp"
#include "kit/update_images.hpp"
#include "tests/support/board_fixture.hpp"
#include "tests/support/carried_items.hpp"
#include "tests/support/image_file.hpp"
#include "tests/support/update_run.hpp"

namespace {

using vkit::Bytes;

struct Items {
    Bytes boardData, dmi, oa3, oemData, gbe;
};

// The carried items of a whole flash image of the kit's layout, which holds all of them.
Items itemsOf(const Bytes& image) {
    const std::vector<vtest::ByteRange> ranges = vtest::carriedRanges(image);
    if (ranges.size() != 6) throw std::invalid_argument("a carried item is missing");
    const auto bytes = [&](const vtest::ByteRange& r) {
        return Bytes(image.begin() + static_cast<long>(r.offset), image.begin() + static_cast<long>(r.offset + r.length));
    };
    return {bytes(ranges[0]), bytes(ranges[1]), bytes(ranges[2]), bytes(ranges[4]), bytes(ranges[5])};
}

TEST(ReleasePlaceholders, EveryCarriedItemOfAnUpdateImageDiffersFromTheBoardsAndTheImageStaysValid) {
    const Bytes flash = vkit::defaultBoardFlash();
    const Bytes image = vkit::updateImage(flash, {});
    EXPECT_TRUE(vq::imageVolumesValid(image));
    const Items board = itemsOf(flash);
    const Items release = itemsOf(image);
    const vkit::BoardIdentity placeholders = vkit::releaseIdentity();
    EXPECT_EQ(release.boardData, Bytes(placeholders.boardData.begin(), placeholders.boardData.end()));
    EXPECT_EQ(release.dmi, placeholders.dmi);
    EXPECT_EQ(release.oa3, placeholders.oa3);
    EXPECT_EQ(release.oemData, placeholders.oemData);
    EXPECT_TRUE(std::equal(placeholders.mac.begin(), placeholders.mac.end(), release.gbe.begin()));
    EXPECT_NE(release.boardData, board.boardData);
    EXPECT_NE(release.dmi, board.dmi);
    EXPECT_NE(release.oa3, board.oa3);
    EXPECT_NE(release.oemData, board.oemData);
    EXPECT_NE(release.gbe, board.gbe);
    // The same image the kit builds from the release's identity, but for the
    // code blocks and the record's revision and date.
    EXPECT_EQ(itemsOf(vkit::buildFlash(vkit::defaultBoard(vkit::defaultBoardParts(placeholders)))).gbe, release.gbe);
}

}  // namespace

namespace {

// Whole runs on the default board with an image of the next release whose
// carried items the board would not accept: each is refused with exit code
// 1 and nothing reaches the flash.
struct RunRefusal {
    const char* name;
    std::function<void(Bytes& image)> bend;
    const char* line;
};

class CarryOverRun : public testing::TestWithParam<RunRefusal> {};

TEST_P(CarryOverRun, RefusesWithTheFlashUntouched) {
    auto board = vtest::presetBoard();
    const std::vector<vq::u8> before = board->chips()[0].bytes;
    Bytes image = vkit::updateImage(before, {});
    GetParam().bend(image);
    const vtest::ImageFile file(image);
    const vsim::RunResult result = vtest::runProgram(*board, {file.name(), "/NR"});
    EXPECT_EQ(result.outcome, vsim::Outcome::exit);
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_NE(vtest::screenOf(*board).find(GetParam().line), std::string::npos) << vtest::screenOf(*board);
    EXPECT_TRUE(board->chips()[0].bytes == before);
    EXPECT_TRUE(vtest::nothingProgrammed(*board));
}

std::size_t recordOf(const Bytes& image) { return vq::locateFileBdr(image).record; }

INSTANTIATE_TEST_SUITE_P(
    Cases, CarryOverRun,
    testing::Values(
        RunRefusal{"AnotherOem",
                   [](Bytes& image) {
                       const vq::FileBdrPlace place = vq::locateFileBdr(image);
                       const std::size_t tag = place.volume + *vq::findFid(std::span<const vq::u8>(image).subspan(place.volume));
                       image[tag + vq::FidRecord::oemIdOffset] ^= 0x20;
                   },
                   "!!! OEMID Mismatch !!!"},
        RunRefusal{"AnAreaOfAnotherFormat",
                   [](Bytes& image) {
                       const std::size_t record = recordOf(image);
                       image[record + vq::le16(image, record + vq::BdrRecord::carryTableOffsetOffset) + 26] ^= 0x01;
                   },
                   "The current Flash Utility is outdated."},
        RunRefusal{"AGbeRegionOfAnotherLength",
                   [](Bytes& image) {
                       // Region 3's limit one 4 KiB unit lower.
                       const std::size_t limit = std::size_t{image[22]} * 16 + 14;
                       vq::put16(image, limit, static_cast<vq::u16>(vq::le16(image, limit) - 1));
                   },
                   "The current Flash Utility is outdated."}),
    [](const testing::TestParamInfo<RunRefusal>& info) { return std::string(info.param.name); });

}  // namespace

namespace {

TEST(CarryOverUpdate, TheFlashHoldsTheNewBiosWithTheBoardsOwnDataByteForByte) {
    auto board = vtest::presetBoard();
    const Bytes before(board->chips()[0].bytes.begin(), board->chips()[0].bytes.end());
    const Bytes image = vkit::updateImage(before, {});
    const vtest::ImageFile file(image);

    const vsim::RunResult result = vtest::runProgram(*board, {file.name(), "/NR"});
    ASSERT_EQ(result.outcome, vsim::Outcome::exit);
    ASSERT_EQ(result.exitCode, 0) << vtest::screenOf(*board);

    const Bytes after(board->chips()[0].bytes.begin(), board->chips()[0].bytes.end());
    const Items kept = itemsOf(before);
    const Items now = itemsOf(after);
    EXPECT_EQ(now.boardData, kept.boardData);
    EXPECT_EQ(now.dmi, kept.dmi);
    EXPECT_EQ(now.oa3, kept.oa3);
    EXPECT_EQ(now.oemData, kept.oemData);
    EXPECT_EQ(now.gbe, kept.gbe);
    // Everything else is the new BIOS.
    EXPECT_TRUE(vtest::holdsUpdate(after, image, before));
    EXPECT_TRUE(vq::imageVolumesValid(after));
}

}  // namespace
