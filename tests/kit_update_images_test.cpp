// The kit's next release of a board: what it changes and what it must keep,
// judged with the utility's own readers.
#include <gtest/gtest.h>

#include "image/bdr_locate.hpp"
#include "image/bdr_record.hpp"
#include "image/effective_size.hpp"
#include "image/firmware_volume.hpp"
#include "image/region_checksums.hpp"
#include "image/region_policy.hpp"
#include "kit/default_board.hpp"
#include "kit/update_images.hpp"

namespace {

using vkit::Bytes;
using vkit::UpdateChanges;

// Comparison unit of changedBlocks: 64 KiB, so 0x7FE000 falls in block 0x7F0000 (0x7FE000 rounded
// down to a multiple of 0x10000).
constexpr std::size_t block = 0x10000;

// Finds the record through locateFileBdr and parses it at that offset; the location check is
// non-fatal, so a failure is reported while the parse still goes ahead.
vq::BdrRecord recordOf(const Bytes& image) {
    const vq::FileBdrPlace place = vq::locateFileBdr(image);
    EXPECT_EQ(place.found, vq::BdrFound::inBdrFile);
    return *vq::BdrRecord::at(std::span<const vq::u8>(image).subspan(place.record));
}

// Needs b at least as long as a and a.size() a multiple of `block`; returns the start offsets of
// differing blocks in ascending order, e.g. 256 candidates for a 16 MiB flash.
std::vector<std::size_t> changedBlocks(const Bytes& a, const Bytes& b) {
    std::vector<std::size_t> changed;
    for (std::size_t at = 0; at < a.size(); at += block)
        if (!std::equal(a.begin() + static_cast<long>(at), a.begin() + static_cast<long>(at + block),
                        b.begin() + static_cast<long>(at)))
            changed.push_back(at);
    return changed;
}

// An update with default options keeps the size, the BIOS id and the volumes' validity, raises the
// revision by one and sets the date to 2024-03-15.
TEST(KitUpdateImage, NextReleaseChangesRevisionDateThreeCodeBlocksAndTheVariables) {
    const Bytes flash = vkit::defaultBoardFlash();
    const Bytes image = vkit::updateImage(flash, {});
    ASSERT_EQ(image.size(), flash.size());
    EXPECT_TRUE(vq::imageVolumesValid(image));

    const vq::BdrRecord before = recordOf(flash);
    const vq::BdrRecord after = recordOf(image);
    EXPECT_EQ(after.biosRevision(), before.biosRevision() + 1);
    EXPECT_EQ(std::vector<vq::u8>(after.biosId().begin(), after.biosId().end()),
              std::vector<vq::u8>(before.biosId().begin(), before.biosId().end()));
    EXPECT_EQ((std::array{after.year(), vq::u16{after.month()}, vq::u16{after.day()}}),
              (std::array<vq::u16, 3>{2024, 3, 15}));

    // Three code blocks, the one with their file's checksum byte, the one
    // with the record and the board's own items, and below the BIOS part
    // only the GbE region's block, which now holds the placeholder MAC; and
    // the block of the variable store, which holds the release's defaults
    // unless the image is asked to keep the board's.
    const std::vector<std::size_t> changed = changedBlocks(flash, image);
    // Seven blocks: the GbE block, the variable store block at 0x870000, and five more in the BIOS
    // part.
    ASSERT_EQ(changed.size(), 7u);
    EXPECT_NE(std::find(changed.begin(), changed.end(), 0x870000u), changed.end());
    std::vector<std::size_t> withoutStore = changed;
    std::erase(withoutStore, 0x870000u);
    // With newVariables off, only the store block drops out and the other six stay the same, in
    // the same order.
    EXPECT_EQ(changedBlocks(flash, vkit::updateImage(flash, {.newVariables = false})), withoutStore);
    // Because the list is ascending and only the GbE block lies below the BIOS part at 0x800000,
    // it must come first.
    EXPECT_EQ(changed[0], 0x7F0000u);
    for (std::size_t i = 1; i < changed.size(); ++i) EXPECT_GE(changed[i], 0x800000u);
    const std::array<vq::u8, 6> placeholderMac{0x88, 0x88, 0x88, 0x88, 0x87, 0x88};
    // The GbE region starts at 0x7FE000, and its first six bytes hold the MAC.
    EXPECT_TRUE(std::equal(placeholderMac.begin(), placeholderMac.end(), image.begin() + 0x7FE000));

    // The record's region checksums are those the utility computes over the new image.
    Bytes copy = image;
    const std::size_t record = vq::locateFileBdr(image).record;
    ASSERT_TRUE(vq::regionChecksums(copy, std::span<vq::u8>(copy).subspan(record)));
    EXPECT_EQ(copy, image);
}

// Every option shows up through the utility's readers: the record fields, biosRegionBase 0 as the
// biosRegionAtZero layout, and the partition table version; changedBlocks 0 leaves the code blocks
// untouched.
TEST(KitUpdateImage, OptionsReachTheRecordTheDescriptorAndTheFile) {
    const Bytes flash = vkit::defaultBoardFlash();
    const Bytes image = vkit::updateImage(flash, {.biosId = "3K57TW2P", .biosRevision = 7,
                                                  .date = vkit::Date{2012, 1, 11}, .recordVersion = 0x0101,
                                                  .utilityVersion = 0x0201, .statedRomSize = 0x2000000,
                                                  .statedBiosSize = 0x400000, .policy = 0x12, .changedBlocks = 0,
                                                  .biosRegionBase = 0, .fptVersion = 12});
    const vq::BdrRecord r = recordOf(image);
    EXPECT_EQ(std::string(r.biosId().begin(), r.biosId().end()), "3K57TW2P");
    EXPECT_EQ(r.biosRevision(), 7);
    EXPECT_EQ((std::array{r.year(), vq::u16{r.month()}, vq::u16{r.day()}}), (std::array<vq::u16, 3>{2012, 1, 11}));
    EXPECT_EQ(r.recordVersion(), 0x0101);
    EXPECT_EQ(r.utilityVersion(), 0x0201);
    EXPECT_EQ(r.romSize(), 0x2000000u);
    EXPECT_EQ(r.biosSize(), 0x400000u);
    EXPECT_EQ(r.policy(), 0x12);
    EXPECT_EQ(vq::flashLayout(image), vq::FlashLayout::biosRegionAtZero);
    EXPECT_EQ(vq::fptVersion(image), 12);
    EXPECT_TRUE(vq::imageVolumesValid(image));

    EXPECT_EQ(vq::flashLayout(vkit::updateImage(flash, {.withoutDescriptor = true})), vq::FlashLayout::noDescriptor);
}

// biosOnly returns exactly the last 0x800000 bytes of the whole image; fileSize 0x1800000 puts
// 0x800000 bytes of 0xFF (0x1800000 - 0x1000000) in front, so the BIOS still ends the file.
TEST(KitUpdateImage, BiosPartAndFileSizeKeepTheBiosAtTheEnd) {
    const Bytes flash = vkit::defaultBoardFlash();
    const Bytes whole = vkit::updateImage(flash, {});
    const Bytes bios = vkit::updateImage(flash, {.biosOnly = true});
    ASSERT_EQ(bios.size(), 0x800000u);
    EXPECT_TRUE(std::equal(bios.begin(), bios.end(), whole.end() - 0x800000));

    const Bytes padded = vkit::updateImage(flash, {.fileSize = 0x1800000});
    ASSERT_EQ(padded.size(), 0x1800000u);
    EXPECT_TRUE(std::all_of(padded.begin(), padded.begin() + 0x800000, [](vq::u8 b) { return b == 0xFF; }));
    EXPECT_TRUE(std::equal(whole.begin(), whole.end(), padded.begin() + 0x800000));
}

TEST(KitUpdateImage, TheDayAfterCrossesMonthsAndLeapDays) {
    const Bytes flash = vkit::defaultBoardFlash();
    // The first update stamps `from` into the record; the second, given no date, moves it one day
    // on, so the result is the day after `from`.
    const auto next = [&](vkit::Date from) {
        const Bytes dated = vkit::updateImage(flash, {.date = from, .changedBlocks = 0});
        const Bytes image = vkit::updateImage(dated, {.changedBlocks = 0});
        const vq::BdrRecord r = recordOf(image);
        return std::array{r.year(), vq::u16{r.month()}, vq::u16{r.day()}};
    };
    // 2024 is a leap year, so 28 February is followed by the 29th; 31 December 2023 rolls over
    // both month and year.
    EXPECT_EQ(next({2024, 2, 28}), (std::array<vq::u16, 3>{2024, 2, 29}));
    EXPECT_EQ(next({2023, 12, 31}), (std::array<vq::u16, 3>{2024, 1, 1}));
}

TEST(KitUpdateImage, RefusesAFlashWithoutRecord) {
    Bytes flash = vkit::defaultBoardFlash();
    const std::size_t record = *vkit::findRecord(flash);
    // Zeroing the byte 8 bytes into the record breaks the marker, so no record is found and
    // updateImage throws instead of writing an image.
    flash[record + 8] = 0;  // the marker
    EXPECT_THROW((void)vkit::updateImage(flash, {}), std::invalid_argument);
}

}  // namespace
