// carryDescriptor and findGbeRegion: the flash's Gigabit Ethernet region,
// with the board's MAC address, replaces the image's.
#include <gtest/gtest.h>

#include "core/bytes.hpp"
#include "core/flash_state.hpp"
#include "image/carry_over.hpp"
#include "image/gbe_region.hpp"
#include "tests/image_carry_fixture.hpp"

namespace {

using vtest::Bytes;
using vkit::CarryParts;
using vq::u32;

// The two refusal lines, leading spaces included, that carryDescriptor prints when the image or
// the flash cannot be read; the refusal cases look for them as substrings of the screen.
constexpr const char* unreadableImage = "   !!! Not able to Read BIOS File Successfully !!!";
constexpr const char* unreadableRom = "   !!! Not able to Read ROM Data Successfully !!!";
// Offset of the region section in the kit's flash; setRegion3 writes region 3's base word 12 bytes
// into it and its limit word 14 bytes into it.
constexpr std::size_t regionSection = 0x40;  // where the kit puts it

// ---- findGbeRegion

struct RegionCase {
    const char* name;
    // Mutates the built flash before the search; an empty lambda keeps the kit's layout.
    std::function<void(Bytes&)> bend;
    // nullopt means findGbeRegion must report no region; otherwise both offset and length must
    // match.
    std::optional<vq::GbeRegion> expected;
};

class FindGbeRegion : public testing::TestWithParam<RegionCase> {};

// Builds the kit's flash, bends it, and checks that a region is found exactly when one is
// expected.
TEST_P(FindGbeRegion, ReadsRegionThreeOfTheDescriptor) {
    Bytes flash = vkit::buildCarryFlash(vkit::carryFlashParts());
    GetParam().bend(flash);
    const auto region = vq::findGbeRegion(flash);
    // ASSERT rather than EXPECT, so region-> and expected-> are only dereferenced when both hold a
    // value.
    ASSERT_EQ(region.has_value(), GetParam().expected.has_value());
    if (region) {
        EXPECT_EQ(region->offset, GetParam().expected->offset);
        EXPECT_EQ(region->length, GetParam().expected->length);
    }
}

// Overwrites region 3's 16-bit base and limit words in place; the flash must already reach
// regionSection + 16 bytes.
void setRegion3(Bytes& flash, vq::u16 base, vq::u16 limit) {
    vq::put16(flash, regionSection + 12, base);
    vq::put16(flash, regionSection + 14, limit);
}

// The offset is base * 0x1000 and the length (limit - base + 1) * 0x1000, from the low 13 bits of
// each word. For example, 0xE001 masks to 1, giving 0x1000 and 0x1000, and base 0x10 with limit
// 0x1FFE gives 0x10000 and 0x1FEF000, returned even though it lies past the buffer. Base 0x1FFF, a
// zero limit, a base above its limit, or a flipped bit at byte 16 all give no region.
INSTANTIATE_TEST_SUITE_P(
    Cases, FindGbeRegion,
    testing::Values(
        RegionCase{"AsTheKitWroteIt", [](Bytes&) {}, vq::GbeRegion{0x1000, 0x1000}},
        RegionCase{"OnlyTheLow13BitsCount", [](Bytes& f) { setRegion3(f, 0xE001, 0xE001); }, vq::GbeRegion{0x1000, 0x1000}},
        RegionCase{"NoSignature", [](Bytes& f) { f[16] ^= 1; }, std::nullopt},
        RegionCase{"UnusedBase", [](Bytes& f) { setRegion3(f, 0x1FFF, 0x0002); }, std::nullopt},
        RegionCase{"LimitZero", [](Bytes& f) { setRegion3(f, 0x0000, 0x0000); }, std::nullopt},
        RegionCase{"BaseAboveLimit", [](Bytes& f) { setRegion3(f, 0x0003, 0x0002); }, std::nullopt},
        RegionCase{"ARegionPastTheBufferIsStillAnswered", [](Bytes& f) { setRegion3(f, 0x0010, 0x1FFE); },
                   vq::GbeRegion{0x10000, 0x1FEF000}},
        RegionCase{"ARegionSectionPastTheBuffer",
                   [](Bytes& f) {
                       // Byte 22 becomes 0xFF and the buffer is cut to 0xFF * 16 + 14 = 4094
                       // bytes, so a limit word at 0xFF * 16 + 14 would begin exactly at the end;
                       // the search must return nothing rather than read past it.
                       f[22] = 0xFF;
                       f.resize(0xFF * 16 + 14);
                   },
                   std::nullopt}),
    [](const testing::TestParamInfo<RegionCase>& info) { return std::string(info.param.name); });

// ---- carryDescriptor

// The region policy's fields as regionPolicy leaves them on this flash.
std::function<void(vq::Program&)> policy(bool viaService, u32 programSize = 0) {
    // Captures viaService and programSize by value, so each case's closure stays valid after
    // policy returns.
    return [=](vq::Program& program) {
        vq::FlashState& s = program.state;
        s.nonBiosPresent = 1;
        // The non-BIOS part is whatever the kit's flash holds below its top carryBiosSize bytes.
        s.nonBiosSize = vkit::carryFlashSize - vkit::carryBiosSize;
        s.nonBiosViaService = viaService ? 1 : 0;
        // Zero keeps the programSize that runCarry set, which is the image's size; a nonzero value
        // makes the image only partly programmed.
        if (programSize != 0) s.programSize = programSize;
    };
}

// Takes the image by value and returns it with the flash's bytes from carryGbeBase for
// carryGbeSize copied over the same offsets, which is the expected result when the region is
// carried. Both buffers must reach that end.
Bytes withFlashGbe(Bytes image, const Bytes& flash) {
    std::copy_n(flash.begin() + vkit::carryGbeBase, vkit::carryGbeSize, image.begin() + vkit::carryGbeBase);
    return image;
}

struct Case {
    const char* name;
    std::function<void(CarryParts& flash, CarryParts& image)> bend;
    // Sets the non-BIOS fields of the flash state after runCarry's own setup and before
    // carryDescriptor runs.
    std::function<void(vq::Program&)> prepare;
    // Whether the image should come back with the flash's region 3; false means it must be
    // unchanged byte for byte.
    bool carried;
    bool wholeImage = true;  // otherwise the BIOS part only
};

class CarryDescriptor : public testing::TestWithParam<Case> {};

// Every case exits 0, because declining to carry is not a refusal; the screen is printed on
// failure to show why.
TEST_P(CarryDescriptor, CarriesRegionThreeOrLeavesTheImageAlone) {
    CarryParts flash = vkit::carryFlashParts();
    CarryParts image = vkit::carryImageParts();
    GetParam().bend(flash, image);
    const Bytes flashBytes = vkit::buildCarryFlash(flash);
    // A BIOS-only image comes from buildCarryBios, the full layout from buildCarryFlash.
    const Bytes imageBytes = GetParam().wholeImage ? vkit::buildCarryFlash(image) : vkit::buildCarryBios(image);
    const vtest::CarryRun run =
        vtest::runCarry(flashBytes, imageBytes, vq::carryDescriptor, {.prepare = GetParam().prepare});
    ASSERT_EQ(run.result.exitCode, 0) << run.screen;
    EXPECT_EQ(run.image, GetParam().carried ? withFlashGbe(imageBytes, flashBytes) : imageBytes);
    // carryDescriptor only rewrites the image in memory, so the chip must read back as it was
    // loaded.
    EXPECT_EQ(run.flashAfter, run.flashBefore);
}

void nothing(CarryParts&, CarryParts&) {}

// Gives a record a BIOS ID, a version tag and the date 2013-10-day, for the cases that set an
// image's or a flash's record to those values.
void date(CarryParts& parts, const char* id, const char* version, vq::u8 day) {
    parts.bdr.biosId = id;
    parts.bdr.versionTag = version;
    parts.bdr.year = 2013;
    parts.bdr.month = 10;
    parts.bdr.day = day;
}

// The window path carries only when programSize covers the whole flash, not when it is
// carryBiosSize. The records also decide: an image of the second day takes the flash's region,
// while a flash of the first day gives none.
INSTANTIATE_TEST_SUITE_P(
    Cases, CarryDescriptor,
    testing::Values(
        Case{"ReadThroughTheService", nothing, policy(true), true},
        Case{"ReadFromTheWindowWhenTheWholeFlashIsProgrammed", nothing, policy(false), true},
        Case{"NotWhenOnlyTheBiosPartIsProgrammedAndTheWindowShowsIt", nothing, policy(false, vkit::carryBiosSize), false},
        Case{"NotWithoutANonBiosPart", nothing, [](vq::Program&) {}, false},
        Case{"NotFromAFlashWithoutDescriptor", [](CarryParts& f, CarryParts&) { f.descriptor.reset(); }, policy(true), false},
        Case{"NeverInto3K58TW2R", [](CarryParts&, CarryParts& i) { i.bdr.biosId = "3K58TW2R"; }, policy(true), false},
        Case{"Into3K57TW2QR07kOfTheNextDay", [](CarryParts&, CarryParts& i) { date(i, "3K57TW2Q", "R07k", 2); },
             policy(true), true},
        Case{"NotFromAFlashOf3K57TW2QR07kOf20131001",
             [](CarryParts& f, CarryParts&) { date(f, "3K57TW2Q", "R07k", 1); }, policy(true), false}),
    [](const testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

// Reading through the service costs two full reads of the non-BIOS part so that they can be
// compared. The window path leaves the counter absent, which count() checks without at() throwing.
TEST(CarryDescriptorReads, TheServiceReadsTheNonBiosPartTwiceAndTheWindowIsReadWithoutIt) {
    const Bytes flash = vkit::buildCarryFlash(vkit::carryFlashParts());
    const Bytes image = vkit::buildCarryFlash(vkit::carryImageParts());
    const vtest::CarryRun service = vtest::runCarry(flash, image, vq::carryDescriptor, {.prepare = policy(true)});
    const vtest::CarryRun window = vtest::runCarry(flash, image, vq::carryDescriptor, {.prepare = policy(false)});
    EXPECT_EQ(service.counters.at("flashBytesRead"), 2 * (vkit::carryFlashSize - vkit::carryBiosSize));
    EXPECT_EQ(window.counters.count("flashBytesRead"), 0u);
}

// The carry flash lies at the top of the board's 64 KiB chip.
constexpr u32 chipGbe = 0x10000 - vkit::carryFlashSize + vkit::carryGbeBase;

// Reads of the first bytes of the flash's region 3 answered wrongly `reads` times, XORed with `xor`.
vsim::Json badGbeReads(int reads, u32 length, vq::u8 pattern) {
    // chipGbe is a chip address, because runCarry puts the flash at the chip's top and not at
    // address 0.
    return {{"offset", chipGbe}, {"length", length}, {"reads", reads}, {"xor", pattern}};
}

// A read that the flash answers wrongly once must not decide the MAC address
// the board keeps: the region is read until two reads agree.
TEST(CarryDescriptorReads, AReadTheFlashAnswersWronglyOnceIsReadAgainAndTheRightRegionCarried) {
    // One bad read of six bytes XORed with 0xFF makes reads one and two differ while reads two and
    // three agree, so the region carried is still the flash's true one.
    const Bytes flash = vkit::buildCarryFlash(vkit::carryFlashParts());
    const Bytes image = vkit::buildCarryFlash(vkit::carryImageParts());
    const vtest::CarryRun run = vtest::runCarry(flash, image, vq::carryDescriptor, {
        .prepare = policy(true),
        .configure = [](vsim::Json& config) { config["flashService"]["faults"]["badReads"] = {badGbeReads(1, 6, 0xFF)}; }});
    ASSERT_EQ(run.result.exitCode, 0) << run.screen;
    EXPECT_EQ(run.image, withFlashGbe(image, flash));
    // Three reads instead of the two of a clean run show that exactly one retry happened.
    EXPECT_EQ(run.counters.at("flashBytesRead"), 3 * (vkit::carryFlashSize - vkit::carryBiosSize));
}

struct Refusal {
    const char* name;
    std::function<void(CarryParts& flash, CarryParts& image)> bend;
    // Edits the built bytes after the kit has laid out both images.
    std::function<void(Bytes& flash, Bytes& image)> patch;
    // Edits the board config before the board is made, to inject flash or heap faults.
    std::function<void(vsim::Json&)> configure;
    bool wholeImage;
    // Text that must appear somewhere on the screen.
    const char* line;
};

class CarryDescriptorRefuses : public testing::TestWithParam<Refusal> {};

// Every refusal runs with policy(true), so the region is read through the flash service, where the
// fault rules apply.
TEST_P(CarryDescriptorRefuses, WithExitCodeOneAndTheFlashUntouched) {
    CarryParts flash = vkit::carryFlashParts();
    CarryParts image = vkit::carryImageParts();
    GetParam().bend(flash, image);
    Bytes flashBytes = vkit::buildCarryFlash(flash);
    Bytes imageBytes = GetParam().wholeImage ? vkit::buildCarryFlash(image) : vkit::buildCarryBios(image);
    GetParam().patch(flashBytes, imageBytes);
    const vtest::CarryRun run = vtest::runCarry(flashBytes, imageBytes, vq::carryDescriptor,
                                                {.prepare = policy(true), .configure = GetParam().configure});
    // Checking for an exit outcome separates a deliberate exit from a run that ends in any other
    // way.
    EXPECT_EQ(run.result.outcome, vsim::Outcome::exit);
    EXPECT_EQ(run.result.exitCode, 1);
    EXPECT_NE(run.screen.find(GetParam().line), std::string::npos) << run.screen;
    EXPECT_EQ(run.flashAfter, run.flashBefore);
}

void noPatch(Bytes&, Bytes&) {}
void noConfig(vsim::Json&) {}

// An image of the first day is refused as outdated rather than skipped. A BIOS-only image whose
// programSize equals its size has no descriptor where its programmed part starts. Moving the
// image's region 3 to 0x1000-0x2FFF makes it 0x2000 long against the flash's 0x1000, which is
// reported as an outdated utility.
INSTANTIATE_TEST_SUITE_P(
    Cases, CarryDescriptorRefuses,
    testing::Values(
        Refusal{"AnImageOf3K57TW2QR07kOf20131001", [](CarryParts&, CarryParts& i) { date(i, "3K57TW2Q", "R07k", 1); },
                noPatch, noConfig, true, "   The current BIOS image is outdated."},
        Refusal{"AnImageWithoutDescriptorAtTheStartOfItsProgrammedPart", nothing, noPatch, noConfig, false,
                unreadableImage},
        Refusal{"RegionsOfDifferentLengths", nothing, [](Bytes&, Bytes& i) { setRegion3(i, 0x0001, 0x0002); },
                noConfig, true, "   The current Flash Utility is outdated."},
        Refusal{"AFlashRegionThreeBeyondWhatWasRead", nothing,
                [](Bytes& f, Bytes& i) {
                    setRegion3(f, 0x0003, 0x0004);  // 0x3000-0x4FFF: the read stops at 0x4000
                    setRegion3(i, 0x0003, 0x0004);
                },
                noConfig, true, unreadableRom},
        Refusal{"AnImageRegionThreeBeyondTheImage", nothing,
                [](Bytes&, Bytes& i) { setRegion3(i, 0x0006, 0x0006); },  // 0x6000-0x6FFF in a 24 KiB image
                noConfig, true, unreadableImage},
        // Three reads of which no two in a row agree: the first is wrong in
        // two places, the second in one, the third right.
        Refusal{"AFlashWhoseReadsNeverAgree", nothing, noPatch,
                [](vsim::Json& config) {
                    // The second rule's byte is hit on reads one and two, so read two differs from
                    // read three as well as from read one.
                    config["flashService"]["faults"]["badReads"] = {badGbeReads(1, 6, 0x01), badGbeReads(2, 1, 0x80)};
                },
                true, unreadableRom},
        // Two reads that delivered nothing do not agree on what they did not read.
        Refusal{"AFlashThatAnswersNoRead", nothing, noPatch,
                // Every request after the probe.
                [](vsim::Json& config) { config["flashService"]["faults"]["silentFrom"] = 2; }, true, unreadableRom},
        Refusal{"NoMemoryForTheFlashsBottom", nothing, noPatch,
                // The request block and the image come first.
                [](vsim::Json& config) { config["faults"]["heap"]["failFrom"] = 3; }, true,
                "   !!! Not enough memory !!!"}),
    [](const testing::TestParamInfo<Refusal>& info) { return std::string(info.param.name); });

}  // namespace
