// The descriptor record: its view, the search inside a volume, and the two
// searches over an image and over the flash window.
#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "image/bdr_locate.hpp"
#include "image/bdr_record.hpp"
#include "image/ffs_file.hpp"
#include "image/firmware_volume.hpp"
#include "image/walk_memo.hpp"
#include "kit/default_board.hpp"
#include "kit/overlapping_volumes.hpp"
#include "tests/image_fixtures.hpp"
#include "tests/support/board_fixture.hpp"

namespace {

using vq::BdrFound;
using vtest::Bytes;
using vtest::checkedFile;
using vtest::plainFile;
using vtest::volumeOf;

constexpr std::size_t recordInFile = 28;

vkit::Bdr sampleBdr() {
    vkit::Bdr bdr;
    bdr.recordVersion = 0x0102;
    bdr.utilityVersion = 0x0203;
    bdr.romSize = 0x2000000;
    bdr.biosSize = 0xC00000;
    bdr.blockSize = 0x1000;
    bdr.recordFlags = 0x06;
    bdr.biosId = "3K57TW2P";
    bdr.versionTag = "R07k";
    bdr.year = 2013;
    bdr.month = 10;
    bdr.day = 1;
    bdr.smiCommand = 0xA7;
    bdr.regionTableValid = 1;
    bdr.regions = {{0xFFFF0000, 0x1000, 3}, {0xFFFF8000, 0x10, 0x1234}};
    bdr.carries = {{"imd$", 0x321, vkit::dmiFileName, {0x04, 0x05}}};
    bdr.policy = 0x10;
    bdr.dualBiosMethod = 2;
    for (std::size_t i = 0; i < bdr.boardData.size(); ++i) bdr.boardData[i] = static_cast<vq::u8>(0xB0 + i);
    bdr.biosRevision = 0x0815;
    return bdr;
}

std::string text(std::span<const vq::u8> bytes) { return {bytes.begin(), bytes.end()}; }

TEST(BdrRecordView, ReadsEveryFieldWhereTheKitWroteIt) {
    const Bytes bytes = vkit::bdrRecord(sampleBdr());
    const auto record = vq::BdrRecord::at(bytes);
    ASSERT_TRUE(record);
    EXPECT_TRUE(record->tagged());
    EXPECT_EQ(record->marker(), 0x5AA5);
    EXPECT_EQ(record->recordVersion(), 0x0102);
    EXPECT_EQ(record->utilityVersion(), 0x0203);
    EXPECT_EQ(record->romSize(), 0x2000000u);
    EXPECT_EQ(record->biosSize(), 0xC00000u);
    EXPECT_EQ(record->blockSize(), 0x1000u);
    EXPECT_EQ(record->recordFlags(), 0x06);
    EXPECT_EQ(text(record->biosId()), "3K57TW2P");
    EXPECT_EQ(text(record->versionTag()), "R07k");
    EXPECT_EQ(record->year(), 2013);
    EXPECT_EQ(record->month(), 10);
    EXPECT_EQ(record->day(), 1);
    EXPECT_EQ(record->smiCommand(), 0xA7);
    EXPECT_EQ(record->regionCount(), 2);
    EXPECT_EQ(record->regionTableValid(), 1);
    EXPECT_EQ(record->carryCount(), 1);
    EXPECT_EQ(record->policy(), 0x10);
    EXPECT_EQ(record->dualBiosMethod(), 2);
    EXPECT_EQ(record->boardData()[0], 0xB0);
    EXPECT_EQ(record->boardData()[31], 0xB0 + 31);
    EXPECT_EQ(record->biosRevision(), 0x0815);

    const auto regions = record->regionTable();
    ASSERT_TRUE(regions);
    const vq::RegionEntry second = vq::RegionEntry::in(*regions, 1);
    EXPECT_EQ(second.regionAddress(), 0xFFFF8000u);
    EXPECT_EQ(second.unitSize(), 0x10u);
    EXPECT_EQ(second.unitCount(), 0x1234);
    const auto carries = record->carryTable();
    ASSERT_TRUE(carries);
    const vq::CarryEntry dmi = vq::CarryEntry::in(*carries, 0);
    EXPECT_EQ(text(dmi.areaTag()), "imd$");
    EXPECT_EQ(dmi.areaLength(), 0x321u);
    EXPECT_TRUE(std::equal(dmi.areaGuid().begin(), dmi.areaGuid().end(), vkit::dmiFileName.bytes.begin()));
    EXPECT_EQ(dmi.areaFormat()[0], 0x04);
    EXPECT_EQ(dmi.areaFormat()[1], 0x05);
}

TEST(BdrRecordView, TheNameIsTheKitsRegistryGuid) {
    EXPECT_TRUE(std::equal(vq::bdrFileGuid.begin(), vq::bdrFileGuid.end(), vkit::bdrFileName.bytes.begin()));
}

TEST(BdrRecordView, NothingIsHandedOutThatRunsPastTheBuffer) {
    const Bytes bytes = vkit::bdrRecord(sampleBdr());
    const std::span<const vq::u8> all(bytes);
    EXPECT_FALSE(vq::BdrRecord::at(all.first(vq::BdrRecord::size - 1)));
    // Room for the fixed part and the region table, not for the carry table behind it.
    const auto cut = vq::BdrRecord::at(all.first(vkit::bdrRegionTableAt + 2 * 16 + 31));
    ASSERT_TRUE(cut);
    EXPECT_TRUE(cut->regionTable());
    EXPECT_FALSE(cut->carryTable());
}

// A volume whose files are `before`, the record file, then `after`;
// answers the volume and the tag's offset in it.
struct RecordVolume {
    Bytes bytes;
    std::size_t tag;
};

RecordVolume recordVolume(std::vector<vkit::File> before, const vkit::File& bdr, std::vector<vkit::File> after = {},
                          vq::u32 length = 0x1000) {
    const std::size_t index = before.size();
    before.push_back(bdr);
    before.insert(before.end(), after.begin(), after.end());
    vkit::BuiltVolume built = volumeOf(std::move(before), length);
    return {std::move(built.bytes), built.fileOffsets[index] + recordInFile};
}

vkit::File foreignBdrFile(const vkit::Bdr& bdr) {
    vkit::File file = vkit::bdrFile(bdr);
    file.name.bytes[9] ^= 0x01;  // one byte of the name off
    return file;
}

TEST(VolumeRecordSearch, FindsTheRecordInItsFile) {
    const RecordVolume v = recordVolume({plainFile(1, Bytes(100, 0x11))}, vkit::bdrFile(sampleBdr()));
    const vq::BdrInVolume hit = vq::findVolumeBdr(v.bytes, 0x1000);
    EXPECT_EQ(hit.found, BdrFound::inBdrFile);
    EXPECT_EQ(hit.offset, v.tag);
}

TEST(VolumeRecordSearch, ATagWithoutTheMarkerIsPassedOver) {
    Bytes decoy = vkit::bdrRecord(sampleBdr());
    decoy[8] = 0x00;
    const RecordVolume v = recordVolume({vkit::sectionFile(vtest::testName(1), decoy)}, vkit::bdrFile(sampleBdr()));
    const vq::BdrInVolume hit = vq::findVolumeBdr(v.bytes, 0x1000);
    EXPECT_EQ(hit.found, BdrFound::inBdrFile);
    EXPECT_EQ(hit.offset, v.tag);
}

TEST(VolumeRecordSearch, TheFirstMarkedTagDecidesEvenWhenARightRecordFollows) {
    const RecordVolume v = recordVolume({}, foreignBdrFile(sampleBdr()), {vkit::bdrFile(sampleBdr())});
    const vq::BdrInVolume hit = vq::findVolumeBdr(v.bytes, 0x1000);
    EXPECT_EQ(hit.found, BdrFound::inOtherFile);
    EXPECT_EQ(hit.offset, v.tag);
}

TEST(VolumeRecordSearch, SearchesOnlyTheGivenLengthButReadsATagThatStartsInIt) {
    const RecordVolume v = recordVolume({}, vkit::bdrFile(sampleBdr()));
    EXPECT_EQ(vq::findVolumeBdr(v.bytes, static_cast<vq::u32>(v.tag)).found, BdrFound::none);
    EXPECT_EQ(vq::findVolumeBdr(v.bytes, static_cast<vq::u32>(v.tag + 1)).found, BdrFound::inBdrFile);
    EXPECT_EQ(vq::findVolumeBdr(v.bytes, 0).found, BdrFound::none);
}

TEST(VolumeRecordSearch, TagsWhoseNameOrFixedPartLeaveTheBufferAreNoRecords) {
    const Bytes record = vkit::bdrRecord(sampleBdr());
    // A marked tag 27 bytes into the buffer: no room for its file's name before it.
    Bytes early(0x400, 0xFF);
    vtest::place(early, 27, record);
    EXPECT_EQ(vq::findVolumeBdr(early, 0x400).found, BdrFound::none);
    // ...and a right record after it is still found.
    const RecordVolume v = recordVolume({}, vkit::bdrFile(sampleBdr()));
    Bytes both = v.bytes;
    vtest::place(both, 20, Bytes(record.begin(), record.begin() + 12));
    EXPECT_EQ(vq::findVolumeBdr(both, 0x1000).found, BdrFound::inBdrFile);
    // A record cut off by the end of the buffer.
    const std::span<const vq::u8> cut = std::span<const vq::u8>(v.bytes).first(v.tag + vq::BdrRecord::size - 1);
    EXPECT_EQ(vq::findVolumeBdr(cut, 0x1000).found, BdrFound::none);
}

// Images of volumes at chosen offsets.
Bytes imageWith(std::size_t size, std::initializer_list<std::pair<std::size_t, Bytes>> volumes) {
    Bytes image(size, 0xFF);
    for (const auto& [offset, bytes] : volumes) vtest::place(image, offset, bytes);
    return image;
}

TEST(FileRecordSearch, StepsOverEachValidVolumeToTheNext) {
    const Bytes first = volumeOf({plainFile(1, Bytes(64, 1))}, 0x3000).bytes;
    const RecordVolume second = recordVolume({}, vkit::bdrFile(sampleBdr()));
    const Bytes image = imageWith(0x8000, {{0x1000, first}, {0x4000, second.bytes}});
    const vq::FileBdrPlace place = vq::locateFileBdr(image);
    EXPECT_EQ(place.found, BdrFound::inBdrFile);
    EXPECT_EQ(place.volume, 0x4000u);
    EXPECT_EQ(place.record, 0x4000 + second.tag);
}

TEST(FileRecordSearch, OnceAVolumeWasFoundOnlyItsEndLeadsToTheNext) {
    // The first volume ends at 0x2800: the scan goes on from there in 4 KiB
    // steps and never meets a record volume at 0x3000.
    const Bytes first = vkit::buildVolume({.length = 0x1800, .blockSize = 0x800, .files = {plainFile(1, Bytes(64, 1))}}).bytes;
    const RecordVolume second = recordVolume({}, vkit::bdrFile(sampleBdr()));
    EXPECT_EQ(vq::locateFileBdr(imageWith(0x8000, {{0x1000, first}, {0x3000, second.bytes}})).found, BdrFound::none);
    // Before the first volume, only 4 KiB boundaries are tried.
    EXPECT_EQ(vq::locateFileBdr(imageWith(0x8000, {{0x800, second.bytes}})).found, BdrFound::none);
}

TEST(FileRecordSearch, AnInvalidVolumeIsNotSearched) {
    RecordVolume broken = recordVolume({checkedFile(1, Bytes(64, 1))}, vkit::bdrFile(sampleBdr()));
    broken.bytes[vkit::volumeHeaderSize + 30] ^= 0x01;
    EXPECT_EQ(vq::locateFileBdr(imageWith(0x4000, {{0, broken.bytes}})).found, BdrFound::none);
    // The scan steps 4 KiB past it and finds a good one.
    const RecordVolume good = recordVolume({}, vkit::bdrFile(sampleBdr()));
    const vq::FileBdrPlace place = vq::locateFileBdr(imageWith(0x4000, {{0, broken.bytes}, {0x1000, good.bytes}}));
    EXPECT_EQ(place.found, BdrFound::inBdrFile);
    EXPECT_EQ(place.volume, 0x1000u);
}

TEST(FileRecordSearch, AVolumeOfLengthZeroDoesNotStallTheScan) {
    Bytes empty = volumeOf({}).bytes;
    vtest::setVolumeLength(empty, 0);
    const RecordVolume good = recordVolume({}, vkit::bdrFile(sampleBdr()));
    const vq::FileBdrPlace place = vq::locateFileBdr(imageWith(0x4000, {{0, empty}, {0x1000, good.bytes}}));
    EXPECT_EQ(place.found, BdrFound::inBdrFile);
    EXPECT_EQ(place.volume, 0x1000u);
}

TEST(FileRecordSearch, AVolumeLongerThanTheImageIsNotSearched) {
    RecordVolume v = recordVolume({}, vkit::bdrFile(sampleBdr()));
    const Bytes exact = imageWith(0x2000, {{0x1000, v.bytes}});
    EXPECT_EQ(vq::locateFileBdr(exact).found, BdrFound::inBdrFile);
    vtest::setVolumeLength(v.bytes, 0x100000);
    EXPECT_EQ(vq::locateFileBdr(imageWith(0x2000, {{0x1000, v.bytes}})).found, BdrFound::none);
}

TEST(FileRecordSearch, AStretchedVolumeDoesNotTakeTheNextVolumesRecord) {
    // The default board's BIOS part with its main volume stretched past the
    // end of the file and a broken checked file in the boot volume: the
    // record must not be credited to the main volume, nor found at all.
    Bytes bios = vkit::buildBios(vkit::defaultBoard());
    ASSERT_EQ(vq::locateFileBdr(bios).volume, 0x700000u);
    const auto oa3 = vq::findFileByGuid(std::span<const vq::u8>(bios).subspan(0x700000), vtest::nameBytes(vkit::oa3FileName));
    ASSERT_TRUE(oa3);
    bios[0x700000 + *oa3 + 30] ^= 0x01;
    EXPECT_EQ(vq::locateFileBdr(bios).found, BdrFound::none);

    Bytes header(bios.begin() + 0x80000, bios.begin() + 0x80000 + vkit::volumeHeaderSize);
    vtest::setVolumeLength(header, 0x10000000);
    vtest::place(bios, 0x80000, header);
    EXPECT_EQ(vq::locateFileBdr(bios).found, BdrFound::none);
}

// The search as it reads plainly: every candidate checked on its own.
// Counts the valid volumes it meets in `met`.
vq::FileBdrPlace plainFileSearch(std::span<const vq::u8> image, int& met) {
    std::size_t position = 0;
    while (position < image.size()) {
        const std::span<const vq::u8> here = image.subspan(position);
        if (!vq::hasVolumeSignature(here) || !vq::imageVolumeValid(here)) {
            position += 0x1000;
            continue;
        }
        ++met;
        const auto length = static_cast<vq::u32>(vq::volumeLength(here));
        const vq::BdrInVolume hit = vq::findVolumeBdr(here, length);
        if (hit.found != BdrFound::none) return {hit.found, position, position + hit.offset};
        position += length != 0 ? length : 0x1000;
    }
    return {};
}

// The whole-image check as it reads plainly.
bool plainVolumesValid(std::span<const vq::u8> image) {
    for (std::size_t position = 0; position < image.size();) {
        const std::span<const vq::u8> here = image.subspan(position);
        if (!vq::hasVolumeSignature(here)) {
            position += 16;
            continue;
        }
        if (!vq::imageVolumeValid(here)) return false;
        const auto length = static_cast<vq::u32>(vq::volumeLength(here));
        position += length != 0 ? length : 16;
    }
    return true;
}

// What the plain scans answer for an image, and how often they answered it.
struct PlainAnswers {
    int found = 0;
    int wholeValid = 0;
    int candidatesValid = 0;  // volumes at page starts that pass on their own
    int volumesMet = 0;       // valid volumes the plain search met
    int volumesValid = 0;     // volumes anywhere that pass on their own

    void expectSameAsPlain(std::span<const vq::u8> image) {
        // Every volume, one memo for all of them in the order of the scans.
        vq::WalkMemo memo{image};
        for (std::size_t position = 0; position < image.size(); ++position) {
            const std::span<const vq::u8> here = image.subspan(position);
            if (!vq::hasVolumeSignature(here)) continue;
            const bool valid = vq::imageVolumeValid(here);
            EXPECT_EQ(vq::rememberedVolumeValid(memo, position), valid) << "volume at " << position;
            volumesValid += valid;
        }
        const bool whole = plainVolumesValid(image);
        EXPECT_EQ(vq::imageVolumesValid(image), whole);
        wholeValid += whole;
        const vq::FileBdrPlace expected = plainFileSearch(image, volumesMet);
        const vq::FileBdrPlace place = vq::locateFileBdr(image);
        EXPECT_EQ(place.found, expected.found);
        EXPECT_EQ(place.volume, expected.volume);
        EXPECT_EQ(place.record, expected.record);
        found += expected.found != BdrFound::none;
        for (std::size_t page = 0; page < image.size(); page += 0x1000)
            candidatesValid += vq::imageVolumeValid(image.subspan(page));
    }
};

struct Dice {
    std::mt19937 random;
    std::size_t operator()(std::size_t below) { return std::uniform_int_distribution<std::size_t>(0, below - 1)(random); }
};

// Gives the file at `file` the size and the checksum attribute, with right
// checksums (its data checksum over whatever bytes it covers) unless `wrong`.
void checksummedFile(Bytes& image, std::size_t file, vq::u32 size, bool wrong) {
    vq::put32(image, file + 20, (vq::le32(image, file + 20) & 0xFF000000) | size);
    image[file + 19] = 0x40;
    image[file + 16] = 0;
    vq::u8 sum = 0;
    for (std::size_t b = 0; b < 23; ++b) sum = static_cast<vq::u8>(sum + (b == 17 ? 0 : image[file + b]));
    image[file + 16] = static_cast<vq::u8>(0 - sum);
    vq::fixFileChecksum(std::span<vq::u8>(image).subspan(file));
    if (wrong) image[file + 17] ^= 0x01;
}

// Gives the file at `file` of a crafted image another size; a file that
// fits gets the checksum attribute, one time in three with a wrong checksum.
void bendFile(Dice& pick, Bytes& image, std::size_t file) {
    const vq::u32 sizes[] = {0, 8, 13, 24, 48, 0x108, 0x10D, 0x1008, 0x1003, 0xFFFFFF};
    const vq::u32 size = sizes[pick(std::size(sizes))];
    if (file + std::max<vq::u32>(size, 24) > image.size() || size == 0xFFFFFF)
        vq::put32(image, file + 20, (vq::le32(image, file + 20) & 0xFF000000) | size);
    else
        checksummedFile(image, file, size, pick(3) == 0);
}

TEST(FileRecordSearch, OverlappingVolumesGetTheAnswersOfAPlainSearch) {
    // Volumes every 4 KiB whose walks run into each other, bent at random:
    // the image cut short of a whole page (walks end on a cut header), files
    // given other sizes, the checksum attribute with wrong or right checksums
    // (over short and long data), volumes ending on such a file or
    // elsewhere, other header lengths (walks of other residues), and record
    // volumes put in.
    Dice pick{std::mt19937(20261212)};
    constexpr std::size_t pages = 16;
    const RecordVolume record = recordVolume({plainFile(1, Bytes(40, 1))}, vkit::bdrFile(sampleBdr()));
    PlainAnswers answers;
    for (int round = 0; round < 600; ++round) {
        SCOPED_TRACE(round);
        Bytes image = vkit::overlappingVolumes(pages * 0x1000);
        if (pick(4) == 0) {
            image.resize(image.size() - 1 - pick(40));
            for (std::size_t page = 0; page < image.size(); page += 0x1000) {
                vq::put64(image, page + 32, image.size() - page);
                vkit::resumVolumeHeader(image, page);
            }
        }
        const std::size_t size = image.size();
        // Files where the pages' walks meet them, most of them close together
        // (long files over each other's data), some of another residue; the
        // last first, so that a file's checksum takes in the files bent
        // inside it.
        std::vector<std::size_t> bent;
        const std::size_t cluster = 8 * (9 + pick(size / 8 - 0x420));
        for (std::size_t i = pick(12); i > 0; --i) {
            std::size_t file = pick(3) != 0 ? cluster + 8 * pick(0x400) : 8 * (9 + pick(size / 8 - 12));
            if (pick(4) == 0) file += pick(8);
            bent.push_back(file);
        }
        std::sort(bent.begin(), bent.end(), std::greater<>());
        for (const std::size_t file : bent) bendFile(pick, image, file);
        for (std::size_t i = pick(4); i > 0; --i) {
            const std::size_t page = pick(pages) * 0x1000;
            switch (pick(3)) {
                case 0: {
                    const std::size_t file = bent.empty() ? size : bent[pick(bent.size())];
                    vq::put64(image, page + 32, file > page ? file - page : 1 + pick(size - page));
                    break;
                }
                case 1: vq::put64(image, page + 32, 1 + pick(size - page)); break;
                default: vq::put16(image, page + 48, static_cast<vq::u16>(52 + pick(40))); break;
            }
            vkit::resumVolumeHeader(image, page);
        }
        if (pick(2) == 0) vtest::place(image, pick(pages - 1) * 0x1000, record.bytes);
        answers.expectSameAsPlain(image);
    }
    EXPECT_GT(answers.found, 100);
    EXPECT_GT(answers.candidatesValid, 100);
    EXPECT_GT(answers.wholeValid, 100);
    EXPECT_LT(answers.wholeValid, 500);
}

// Volumes packed inside each other's headers: each states a short length
// (odd ones too, so volumes start at odd offsets), the next begins where it
// ends, and its header runs on over the volumes behind it, up to 64 KiB.
// Answers the volumes' offsets; their headers are not summed yet.
std::vector<std::size_t> packVolumes(Dice& pick, Bytes& image, std::size_t from, std::size_t count) {
    std::vector<std::size_t> volumes;
    for (std::size_t at = from; at + 52 <= image.size() && volumes.size() < count;) {
        const std::size_t length = 52 + pick(120);
        std::size_t headerLength = 52 + pick(0x800);
        if (pick(8) == 0) headerLength = 52 + pick(length - 51);  // a file walk inside the volume
        if (pick(16) == 0) headerLength = std::min<std::size_t>(0xFFFF - pick(2), image.size() - at);  // up to 64 KiB
        if (pick(128) == 0) headerLength = 0xFFFF;                                                    // perhaps past the end
        vq::put64(image, at + 32, pick(64) == 0 ? 0 : length);
        std::memcpy(image.data() + at + 40, "_FVH", 4);
        vq::put16(image, at + 48, static_cast<vq::u16>(headerLength));
        volumes.push_back(at);
        at += length;
    }
    return volumes;
}

// Makes the packed volumes' header checksums right, the last one first: a
// header covers the checksums of the volumes behind it, never those before.
void sumPackedHeaders(Bytes& image, const std::vector<std::size_t>& volumes) {
    for (auto volume = volumes.rbegin(); volume != volumes.rend(); ++volume) {
        const std::size_t covered = (std::size_t{vq::le16(image, *volume + 48)} + 1) & ~std::size_t{1};
        if (*volume + std::max<std::size_t>(covered, 52) <= image.size()) vkit::resumVolumeHeader(image, *volume);
    }
}

TEST(FileRecordSearch, VolumesPackedInsideEachOthersHeadersGetTheAnswersOfAPlainSearch) {
    // Runs of packed volumes from a page start (where both scans meet them),
    // over a blank image or a crafted one (whose walks run far), bent at
    // random: a byte changed (under some headers), a file bent, the image
    // cut short, a record volume behind the run (the search steps from the
    // run's end by 4 KiB) or at a page inside it.
    Dice pick{std::mt19937(20261213)};
    constexpr std::size_t pages = 48;
    const RecordVolume record = recordVolume({plainFile(1, Bytes(40, 1))}, vkit::bdrFile(sampleBdr()));
    PlainAnswers answers;
    for (int round = 0; round < 300; ++round) {
        SCOPED_TRACE(round);
        Bytes image = pick(2) == 0 ? Bytes(pages * 0x1000, 0) : vkit::overlappingVolumes(pages * 0x1000);
        if (pick(4) == 0) image.resize(image.size() - 1 - pick(40));
        const std::vector<std::size_t> volumes = packVolumes(pick, image, pick(2) * 0x1000, 1 + pick(400));
        if (pick(2) == 0 && !volumes.empty()) {
            const std::size_t runEnd = volumes.back() + vq::le32(image, volumes.back() + 32);
            const std::size_t page = pick(4) == 0 ? pick(pages) * 0x1000 : runEnd + 0x1000 * (1 + pick(2));
            if (page + record.bytes.size() <= image.size()) vtest::place(image, page, record.bytes);
        }
        sumPackedHeaders(image, volumes);
        if (pick(3) == 0) image[pick(image.size())] ^= static_cast<vq::u8>(1 + pick(255));
        if (pick(3) == 0) bendFile(pick, image, 8 * pick(image.size() / 8 - 3));
        answers.expectSameAsPlain(image);
    }
    EXPECT_GT(answers.found, 30);
    EXPECT_GT(answers.wholeValid, 30);
    EXPECT_LT(answers.wholeValid, 270);
    EXPECT_GT(answers.volumesMet, 300 * 20);  // runs of dozens of volumes
}

TEST(FileRecordSearch, FilesOverEachOthersDataGetTheAnswersOfAPlainSearch) {
    // Every page's volume begins with a file that carries the checksum
    // attribute and runs over the next page's header and first file, so the
    // next page's walk begins with a file whose data was summed before, at
    // any residue (the header length) and ending anywhere; one file in four
    // has a wrong checksum.
    Dice pick{std::mt19937(20261214)};
    constexpr std::size_t pages = 8;
    PlainAnswers answers;
    for (int round = 0; round < 200; ++round) {
        SCOPED_TRACE(round);
        Bytes image = vkit::overlappingVolumes(pages * 0x1000);
        const std::size_t first = 72 + pick(8);
        // The last page first: a file's checksums take in the next page's.
        for (std::size_t page = pages * 0x1000; page != 0;) {
            page -= 0x1000;
            vq::put16(image, page + 48, static_cast<vq::u16>(first));
            vkit::resumVolumeHeader(image, page);
            const std::size_t file = page + first;
            const auto size = static_cast<vq::u32>(std::min<std::size_t>(0x1000 + pick(0x200), image.size() - file));
            checksummedFile(image, file, size, pick(4) == 0);
        }
        answers.expectSameAsPlain(image);
    }
    EXPECT_GT(answers.candidatesValid, 200 * 2);
    EXPECT_LT(answers.candidatesValid, 200 * 7);
}

TEST(FileRecordSearch, AnErasedSizeEndsTheListAfterAFileOfTheLargestSize) {
    // A file of 16 MiB - 2 bytes takes the walk 16 MiB on, to a file whose
    // size reads erased: the end of the list, though the step over it would
    // be 16 MiB as well, onto a file that fails its checksum.
    Bytes image(0x2000000 + 0x1000, 0);
    vtest::place(image, 0, volumeOf({}, 0x1000).bytes);
    vtest::setVolumeLength(image, image.size());
    const std::size_t first = vkit::volumeHeaderSize;
    image[first + 19] = 0;  // no checksum attribute
    vq::put32(image, first + 20, 0xFFFFFE);
    vq::put32(image, first + 0x1000000 + 20, 0xFFFFFF);
    checksummedFile(image, first + 0x2000000, 0x100, true);
    EXPECT_TRUE(vq::imageVolumeValid(image));
    PlainAnswers answers;
    answers.expectSameAsPlain(image);
    EXPECT_EQ(answers.wholeValid, 1);
}

TEST(FileRecordSearch, ManyOverlappingVolumesFindNothing) {
    // 4 MiB of volumes every 4 KiB, each walk running to the end of the image.
    const Bytes image = vkit::overlappingVolumes(4 << 20);
    EXPECT_FALSE(vq::imageVolumeValid(image));
    EXPECT_FALSE(vq::imageVolumeValid(std::span<const vq::u8>(image).subspan(image.size() - 0x1000)));
    EXPECT_EQ(vq::locateFileBdr(image).found, BdrFound::none);
}

TEST(FileRecordSearch, ManyPackedVolumesAreValidAndFindNothing) {
    // A volume every 64 bytes, each header over the next thousand volumes.
    const Bytes image = vkit::packedVolumes(0x20000);
    EXPECT_TRUE(vq::imageVolumeValid(std::span<const vq::u8>(image).subspan(0x8000)));
    PlainAnswers answers;
    answers.expectSameAsPlain(image);
    EXPECT_EQ(answers.wholeValid, 1);
    EXPECT_EQ(answers.found, 0);
    EXPECT_EQ(answers.volumesValid, 0x10000 / 64 + 1);
}

TEST(FileRecordSearch, AForeignRecordIsReported) {
    const RecordVolume v = recordVolume({}, foreignBdrFile(sampleBdr()));
    EXPECT_EQ(vq::locateFileBdr(imageWith(0x2000, {{0, v.bytes}})).found, BdrFound::inOtherFile);
}

// A board whose only chip holds `flash`.
std::unique_ptr<vsim::VirtualBoard> boardWithFlash(Bytes flash) {
    vsim::BoardImage image = vtest::presetImage();
    image.chips.at(0) = std::move(flash);
    return vtest::boardFrom(std::move(image));
}

constexpr vq::u32 flashSize = 0x1000000;
constexpr vq::u64 top = vq::u64{1} << 32;

TEST(RomRecordSearch, FindsTheDefaultBoardsRecordInItsBootVolume) {
    auto board = vtest::presetBoard();
    const vq::RomBdrPlace place = vq::locateRomBdr(*board, flashSize);
    ASSERT_EQ(place.found, BdrFound::inBdrFile);
    EXPECT_EQ(place.volume, 0xFFF00000u);
    const auto record = vq::BdrRecord::at(place.bytes);
    ASSERT_TRUE(record);
    EXPECT_EQ(record->romSize(), 0x1000000u);
    EXPECT_EQ(record->biosSize(), 0x800000u);
    EXPECT_EQ(record->blockSize(), 0x10000u);
    EXPECT_EQ(record->smiCommand(), 0x91);
    EXPECT_EQ(place.bytes.data(), board->map(place.record, 4).data()) << "the view is the flash window at that address";
}

TEST(RomRecordSearch, TheBottomBoundaryOfTheFlashIsACandidate) {
    Bytes flash(flashSize, 0xFF);
    vtest::place(flash, 0, recordVolume({}, vkit::bdrFile(sampleBdr())).bytes);
    auto board = boardWithFlash(flash);
    const vq::RomBdrPlace place = vq::locateRomBdr(*board, flashSize);
    EXPECT_EQ(place.found, BdrFound::inBdrFile);
    EXPECT_EQ(place.volume, top - flashSize);
    EXPECT_EQ(vq::locateRomBdr(*board, flashSize - 0x1000).found, BdrFound::none);
}

TEST(RomRecordSearch, AVolumeNearTheTopIsSearchedOnlyUpTo4GiB) {
    // 8 KiB below 4 GiB, stating 64 KiB.
    RecordVolume v = recordVolume({}, vkit::bdrFile(sampleBdr()), {}, 0x2000);
    vtest::setVolumeLength(v.bytes, 0x10000);
    Bytes flash(flashSize, 0xFF);
    vtest::place(flash, flashSize - 0x2000, v.bytes);
    auto board = boardWithFlash(flash);
    const vq::RomBdrPlace place = vq::locateRomBdr(*board, flashSize);
    EXPECT_EQ(place.found, BdrFound::inBdrFile);
    EXPECT_EQ(place.volume, top - 0x2000);
    EXPECT_TRUE(board->faults().empty());
}

TEST(RomRecordSearch, TheRecordNearestTheTopWinsAndInvalidVolumesAreSkipped) {
    vkit::Bdr lower = sampleBdr();
    lower.smiCommand = 0x01;
    vkit::Bdr upper = sampleBdr();
    upper.smiCommand = 0x02;
    RecordVolume broken = recordVolume({checkedFile(1, Bytes(64, 1))}, vkit::bdrFile(sampleBdr()));
    broken.bytes[vkit::volumeHeaderSize + 30] ^= 0x01;
    Bytes flash(flashSize, 0xFF);
    vtest::place(flash, 0x100000, recordVolume({}, vkit::bdrFile(lower)).bytes);
    vtest::place(flash, 0x200000, recordVolume({}, vkit::bdrFile(upper)).bytes);
    vtest::place(flash, 0x300000, broken.bytes);
    auto board = boardWithFlash(flash);
    const vq::RomBdrPlace place = vq::locateRomBdr(*board, flashSize);
    ASSERT_EQ(place.found, BdrFound::inBdrFile);
    EXPECT_EQ(place.volume, top - flashSize + 0x200000);
    EXPECT_EQ(vq::BdrRecord::at(place.bytes)->smiCommand(), 0x02);
}

TEST(RomRecordSearch, AFlashWithoutVolumesHasNoRecord) {
    auto board = boardWithFlash(Bytes(flashSize, 0xFF));
    EXPECT_EQ(vq::locateRomBdr(*board, flashSize).found, BdrFound::none);
    // A size the window cannot show is searched only where it shows something.
    EXPECT_EQ(vq::locateRomBdr(*board, 0xFFFFF000).found, BdrFound::none);
    EXPECT_EQ(vq::locateRomBdr(*board, 0).found, BdrFound::none);
}

}  // namespace
