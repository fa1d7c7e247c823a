// Region checksum signatures of a descriptor record.
#include <gtest/gtest.h>

#include "core/bytes.hpp"
#include "image/bdr_locate.hpp"
#include "image/bdr_record.hpp"
#include "image/region_checksums.hpp"
#include "kit/default_board.hpp"
#include "tests/image_fixtures.hpp"

namespace {

using vtest::Bytes;
using vq::u32;

// Index 1 gives the index-0 result shifted right by one bit (0x21848D24 becomes 0x10C24692).
// Indices 33 and 32 give the same results as 1 and 0.
TEST(MixChecksum, WorkedExample) {
    EXPECT_EQ(vq::mixChecksum(0x12243648, 0), 0x21848D24u);
    EXPECT_EQ(vq::mixChecksum(0x12243648, 1), 0x10C24692u);
    EXPECT_EQ(vq::mixChecksum(0x12243648, 33), 0x10C24692u);
    EXPECT_EQ(vq::mixChecksum(0x12243648, 32), 0x21848D24u);
}

// A buffer standing for the top 64 KiB below 4 GiB, with a record at
// `recordAt` whose table lists `regions`.
constexpr u32 bufferSize = 0x10000;
// bottom is 0xFFFF0000, so buffer offset i stands for address bottom + i.
constexpr u32 bottom = static_cast<u32>((vq::u64{1} << 32) - bufferSize);
constexpr std::size_t recordAt = 0x8000;

// stored reads the 32-bit value at byte 12 of a 16-byte table entry, which is where
// regionChecksums writes each entry's result.
struct Fixture {
    Bytes buffer;
    std::span<vq::u8> record() { return std::span<vq::u8>(buffer).subspan(recordAt); }
    u32 stored(std::size_t index) {
        return vq::le32(buffer, recordAt + vkit::bdrRegionTableAt + 16 * index + 12);
    }
    void setStored(std::size_t index, u32 value) {
        vq::put32(buffer, recordAt + vkit::bdrRegionTableAt + 16 * index + 12, value);
    }
};

// The fill i*7+3 (mod 256) gives every region non-zero contents, so a stored zero cannot appear by
// chance.
Fixture withRegions(std::vector<vkit::Region> regions, vq::u8 tableValid = 1) {
    vkit::Bdr bdr;
    bdr.regions = std::move(regions);
    bdr.regionTableValid = tableValid;
    Fixture f{Bytes(bufferSize, 0)};
    for (std::size_t i = 0; i < f.buffer.size(); ++i) f.buffer[i] = static_cast<vq::u8>(i * 7 + 3);
    vtest::place(f.buffer, recordAt, vkit::bdrRecord(bdr));
    return f;
}

// Across the cases, a region covers its second field times its third in bytes: 8×1 and 4×2 are the
// same eight bytes. Their words are 0x11223344 and 0x01020304, which sum to 0x12243648. That sum
// is mixed with index 0 or 1 to give the values checked in MixChecksum.
TEST(RegionChecksums, SumsTheRegionsWordsAndMixesInTheIndex) {
    Fixture f = withRegions({{bottom + 0x100, 8, 1}, {bottom + 0x100, 4, 2}});
    vtest::place(f.buffer, 0x100, {0x44, 0x33, 0x22, 0x11, 0x04, 0x03, 0x02, 0x01});
    ASSERT_TRUE(vq::regionChecksums(f.buffer, f.record()));
    EXPECT_EQ(f.stored(0), 0x21848D24u);
    EXPECT_EQ(f.stored(1), 0x10C24692u) << "same bytes, entry 1";
}

// The stored fields start out seeded with arbitrary values. A second run that changes nothing
// shows the sums do not include the table's own checksum fields.
TEST(RegionChecksums, TheRecordsOwnTableDoesNotFeedBackIntoItsChecksums) {
    // The second region covers the whole buffer, the record's table included.
    Fixture f = withRegions({{bottom + 0x100, 0x100, 4}, {bottom, 0x1000, 16}});
    f.setStored(0, 0xDEADBEEF);
    f.setStored(1, 0x12345678);
    ASSERT_TRUE(vq::regionChecksums(f.buffer, f.record()));
    const Bytes once = f.buffer;
    ASSERT_TRUE(vq::regionChecksums(f.buffer, f.record()));
    EXPECT_EQ(f.buffer, once);
}

TEST(RegionChecksums, OneChangedByteChangesItsRegionsChecksumOnly) {
    Fixture f = withRegions({{bottom + 0x100, 0x100, 1}, {bottom + 0x200, 0x100, 1}});
    ASSERT_TRUE(vq::regionChecksums(f.buffer, f.record()));
    const u32 first = f.stored(0);
    const u32 second = f.stored(1);
    // 0x150 lies in the first region (0x100 to 0x1FF) and not in the second (0x200 to 0x2FF).
    f.buffer[0x150] ^= 0x01;
    ASSERT_TRUE(vq::regionChecksums(f.buffer, f.record()));
    EXPECT_NE(f.stored(0), first);
    EXPECT_EQ(f.stored(1), second);
}

TEST(RegionChecksums, EmptyRegionsSumToZeroWhereverTheyPoint) {
    // Each entry has a zero count or zero size, including one pointing far below the buffer. All
    // are written as 0 rather than skipped, and the 0xFFFFFFFF seeds prove a write happened.
    Fixture f = withRegions({{bottom + 0x100, 0x100, 0}, {0x1000, 0x100, 0}, {bottom, 0, 7}});
    for (std::size_t i = 0; i < 3; ++i) f.setStored(i, 0xFFFFFFFF);
    ASSERT_TRUE(vq::regionChecksums(f.buffer, f.record()));
    for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(f.stored(i), 0u) << "entry " << i;
}

// Each case damages one byte of the record. true means the record was accepted, not that anything
// was written: even accepted cases must leave the buffer unchanged.
TEST(RegionChecksums, RecordsThatAreNotValidWriteNothing) {
    struct Case {
        const char* what;
        std::size_t offset;
        vq::u8 value;
        bool answer;
    };
    for (const Case& c : {Case{"wrong marker", 8, 0x00, false}, Case{"wrong tag", 1, 'X', false},
                          Case{"table not in use", 99, 0, true}, Case{"table flag 2", 99, 2, true},
                          Case{"no regions", 98, 0, true}}) {
        Fixture f = withRegions({{bottom + 0x100, 0x100, 1}});
        f.setStored(0, 0xCAFEF00D);
        f.buffer[recordAt + c.offset] = c.value;
        const Bytes before = f.buffer;
        EXPECT_EQ(vq::regionChecksums(f.buffer, f.record()), c.answer) << c.what;
        EXPECT_EQ(f.buffer, before) << c.what;
    }
    // A record whose fixed part does not fit its memory is not a record.
    Fixture f = withRegions({});
    // A record span one byte shorter than the fixed part is refused.
    EXPECT_FALSE(vq::regionChecksums(f.buffer, f.record().first(vq::BdrRecord::size - 1)));
}

// The first three entries must keep their seeds because their regions leave the buffer. The last
// two are written, including the one that ends exactly at 4 GiB.
TEST(RegionChecksums, RegionsOutsideTheBufferAreNeitherReadNorWritten) {
    Fixture f = withRegions({
        {bottom - 4, 0x10, 1},             // starts below the buffer
        {0xFFFFFFF0, 0x10, 2},             // runs past 4 GiB
        {0xFFFFFFFE, 1, 1},                // its one word would leave the buffer
        {bottom + 0x100, 0x100, 1},        // inside
        {0xFFFFFFF0, 0x10, 1},             // ends exactly at 4 GiB
    });
    for (std::size_t i = 0; i < 5; ++i) f.setStored(i, 0xA0A0A0A0 + static_cast<u32>(i));
    ASSERT_TRUE(vq::regionChecksums(f.buffer, f.record()));
    EXPECT_EQ(f.stored(0), 0xA0A0A0A0u);
    EXPECT_EQ(f.stored(1), 0xA0A0A0A1u);
    EXPECT_EQ(f.stored(2), 0xA0A0A0A2u);
    EXPECT_NE(f.stored(3), 0xA0A0A0A3u);
    EXPECT_NE(f.stored(4), 0xA0A0A0A4u);
}

TEST(RegionChecksums, ATableThatRunsPastTheRecordsMemoryIsLeftAlone) {
    Fixture f = withRegions({{bottom + 0x100, 0x100, 1}});
    // Puts the table 0x7FF8 bytes into the record's 0x8000-byte memory. Its 16-byte entry would
    // then end at 0x8008, 8 bytes past the end, so the call still returns true but writes nothing.
    vq::put16(f.buffer, recordAt + 96, 0x7FF8);  // the one entry would end 8 bytes past the buffer
    const Bytes before = f.buffer;
    EXPECT_TRUE(vq::regionChecksums(f.buffer, f.record()));
    EXPECT_EQ(f.buffer, before);
}

// The checksums are recomputed in place over the kit's default flash, and the whole flash must
// come out unchanged. The non-zero check on entry 0 keeps the test from passing on tables that are
// empty or all zero.
TEST(RegionChecksums, ReproduceWhatTheKitStoredForTheDefaultBoard) {
    // The kit computes its checksums on its own; both must agree on the whole flash.
    Bytes flash = vkit::defaultBoardFlash();
    const Bytes built = flash;
    const vq::FileBdrPlace place = vq::locateFileBdr(flash);
    ASSERT_EQ(place.found, vq::BdrFound::inBdrFile);
    const std::size_t record = place.record;
    ASSERT_TRUE(vq::regionChecksums(flash, std::span<vq::u8>(flash).subspan(record)));
    EXPECT_EQ(flash, built);
    EXPECT_NE(vq::le32(flash, record + vkit::bdrRegionTableAt + 12), 0u);
}

}  // namespace
