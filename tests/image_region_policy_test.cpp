// The programmed size and the region policy, read off the state a run leaves
// after `regionPolicy`: what the flash's descriptor, the partition-table
// versions, the power-management controller and both records' policy bytes
// decide, and reads of descriptors and tables that stay inside their buffers.
#include <gtest/gtest.h>

#include <functional>

#include "core/bytes.hpp"
#include "driver/image_load.hpp"
#include "driver/main_sequence.hpp"
#include "driver/program_size.hpp"
#include "image/check_image.hpp"
#include "image/effective_size.hpp"
#include "image/region_policy.hpp"
#include "kit/update_images.hpp"
#include "tests/support/board_fixture.hpp"
#include "tests/support/image_file.hpp"
#include "tests/support/program_body.hpp"
#include "tests/support/update_run.hpp"

namespace {

using vkit::UpdateChanges;
using vq::u16;
using vq::u32;
using vq::u8;

// One mebibyte (0x100000 bytes); every size in the expected states below is a multiple of it.
constexpr u32 mebibyte = 0x100000;

// The fields are copied out of the flash state after regionPolicy runs. The defaulted == lets one
// EXPECT_EQ compare them all. Any field a case leaves unnamed must come out 0.
struct Decided {
    u32 programSize = 0;
    u8 needPowerCycle = 0;
    u8 keepAfterSize = 0;  // keepNonBios as effectiveSize left it
    u8 nonBiosPresent = 0;
    u8 nonBiosViaService = 0;
    u8 keepNonBios = 0;
    u32 nonBiosSize = 0;
    u32 biosBoundary = 0;
    u32 romSize = 0;
    u16 fptVersionRom = 0;
    u16 fptVersionFile = 0;
    bool operator==(const Decided&) const = default;
};

// GoogleTest calls this to print a Decided when a comparison fails. Every number is in hex except
// the two partition-table versions, which are printed in decimal after the stream switches back.
void PrintTo(const Decided& d, std::ostream* out) {
    *out << std::hex << "{programSize " << d.programSize << ", needPowerCycle " << int{d.needPowerCycle}
         << ", keepAfterSize " << int{d.keepAfterSize} << ", nonBiosPresent " << int{d.nonBiosPresent}
         << ", nonBiosViaService " << int{d.nonBiosViaService} << ", keepNonBios " << int{d.keepNonBios}
         << ", nonBiosSize " << d.nonBiosSize << ", biosBoundary " << d.biosBoundary << ", romSize " << d.romSize
         << ", fpt " << std::dec << d.fptVersionRom << "/" << d.fptVersionFile << "}";
}

// One scenario. board builds the flash the run starts from. image lists the changes made to the
// update file cut from that flash. noId sets the extraNoId flag. expected is the state
// regionPolicy must leave.
struct Case {
    const char* name;
    std::function<vsim::BoardImage()> board;
    UpdateChanges image;
    bool noId;
    Decided expected;
};

// Prints only the name, so failing parameters are reported by scenario rather than as raw bytes.
void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

// Loading is deferred until the test runs, so each run gets a fresh board image.
std::function<vsim::BoardImage()> preset(const char* name) {
    return [name] { return vtest::presetImage(name); };
}

// Captures the changes by value, so the lambda can outlive the argument. The board is the named
// preset with those changes applied to its flash.
std::function<vsim::BoardImage()> flashOf(UpdateChanges changes, const char* presetName = "default") {
    return [changes, presetName] { return vtest::boardWithFlash(changes, presetName); };
}

// Runs the update's steps up to the region policy and answers what they decided.
Decided decide(const Case& c) {
    // The board image is kept so the update file is cut from its first chip. File and flash
    // therefore start equal and differ only by c.image.
    const vsim::BoardImage made = c.board();
    auto board = vtest::boardFrom(made);
    const vtest::ImageFile file(vkit::updateImage(made.chips[0], c.image));
    // The array lives until decide returns, and the lambda captures it by reference, so
    // program.arguments stays valid throughout runBody.
    const char* arguments[] = {file.name().c_str()};
    Decided seen;
    const auto result = vtest::runBody(*board, [&](vq::Program& program) {
        program.argumentCount = 1;
        program.arguments = arguments;
        // Set before any step runs, so every later step sees the flag.
        if (c.noId) program.state.extraFlags |= vq::extraNoId;
        // The steps run in sequence and each reads the state the previous ones left. Running
        // regionPolicy without them would not reproduce what a real update decides.
        vq::readFlashInformation(program);
        vq::showFlashType(program);
        vq::loadImage(program);
        vq::checkImage(program);
        vq::decideProgramSize(program);
        // Snapshotted between decideProgramSize and regionPolicy, so a case can tell which of the
        // two set keepNonBios.
        seen.keepAfterSize = program.state.keepNonBios;
        vq::regionPolicy(program);
        const vq::FlashState& s = program.state;
        seen.programSize = s.programSize;
        seen.needPowerCycle = s.needPowerCycle;
        seen.nonBiosPresent = s.nonBiosPresent;
        seen.nonBiosViaService = s.nonBiosViaService;
        seen.keepNonBios = s.keepNonBios;
        seen.nonBiosSize = s.nonBiosSize;
        seen.biosBoundary = s.biosBoundary;
        seen.romSize = s.romSize;
        seen.fptVersionRom = s.fptVersionRom;
        seen.fptVersionFile = s.fptVersionFile;
    });
    // A nonzero exit fails the case and prints the board's screen to show why.
    EXPECT_EQ(result.exitCode, 0) << vtest::screenOf(*board);
    // None of these steps may write to the flash; they only decide.
    EXPECT_TRUE(vtest::nothingProgrammed(*board));
    return seen;
}

// The default board: 16 MiB with an 8 MiB BIOS region above the descriptor,
// partition tables of version 11, and the power-management controller.
constexpr Decided defaultUpdate{.programSize = 16 * mebibyte, .keepAfterSize = 1, .nonBiosPresent = 1,
                                .nonBiosViaService = 1, .nonBiosSize = 8 * mebibyte, .biosBoundary = 0xFF800000,
                                .romSize = 16 * mebibyte, .fptVersionRom = 11, .fptVersionFile = 11};

// Takes d by value, so defaultUpdate itself is never altered; each case gets a changed copy.
Decided changed(Decided d, const std::function<void(Decided&)>& change) {
    change(d);
    return d;
}

class RegionDecision : public testing::TestWithParam<Case> {};

TEST_P(RegionDecision, LeavesTheStateItShould) { EXPECT_EQ(decide(GetParam()), GetParam().expected); }

// The generator names each instantiation after Case::name, so the names must be unique and valid
// identifiers.
INSTANTIATE_TEST_SUITE_P(
    Cases, RegionDecision,
    testing::Values(
        Case{"NextRelease", preset("default"), {}, false, defaultUpdate},
        Case{"BiosPartOnly", preset("default"), {.biosOnly = true}, false,
             changed(defaultUpdate, [](Decided& d) { d.programSize = 8 * mebibyte; d.fptVersionFile = 0; })},
        Case{"VersionTenEverywhereWithoutController", flashOf({.fptVersion = 10}, "no-pmc"), {.fptVersion = 10}, false,
             changed(defaultUpdate, [](Decided& d) {
                 // Without the controller and with version 10 in both flash and file, the non-BIOS
                 // part is not sent through the service and is kept.
                 d.nonBiosViaService = 0;
                 d.keepNonBios = 1;
                 d.fptVersionRom = d.fptVersionFile = 10;
             })},
        Case{"VersionElevenInTheImageOnly", flashOf({.fptVersion = 10}, "no-pmc"), {.fptVersion = 11}, false,
             changed(defaultUpdate, [](Decided& d) { d.fptVersionRom = 10; })},
        Case{"VersionElevenInTheFlashOnly", preset("no-pmc"), {.fptVersion = 10}, false,
             changed(defaultUpdate, [](Decided& d) { d.fptVersionFile = 10; })},
        Case{"ImagePolicy00OverVersionEleven", preset("default"), {.policy = 0x00}, false,
             changed(defaultUpdate, [](Decided& d) { d.keepNonBios = 1; })},
        Case{"ImagePolicy11", preset("default"), {.policy = 0x11}, false,
             changed(defaultUpdate, [](Decided& d) { d.nonBiosViaService = 0; })},
        Case{"ImagePolicy22LeavesTheEarlierSteps", preset("default"), {.policy = 0x22}, false, defaultUpdate},
        Case{"RomPolicy00WhereTheImageLeavesIt", flashOf({.policy = 0x00}), {.policy = 0x22}, false,
             changed(defaultUpdate, [](Decided& d) { d.keepNonBios = 1; })},
        Case{"ImagePolicyOverridesTheRoms", flashOf({.policy = 0x00}), {.policy = 0x11}, false,
             changed(defaultUpdate, [](Decided& d) { d.nonBiosViaService = 0; })},
        Case{"NibblesDecideApart", flashOf({.policy = 0x00}, "no-pmc"), {.policy = 0x1F}, false,
             changed(defaultUpdate, [](Decided& d) { d.keepNonBios = 0; })},
        Case{"BiosRegionAtTheBottom", flashOf({.biosRegionBase = 0}), {}, false,
             changed(defaultUpdate, [](Decided& d) { d.needPowerCycle = 1; d.keepAfterSize = 0; })},
        Case{"FlashWithoutDescriptor", flashOf({.withoutDescriptor = true}), {}, false,
             changed(defaultUpdate, [](Decided& d) { d.keepAfterSize = 0; d.fptVersionRom = d.fptVersionFile = 0; })},
        Case{"BiosPartOnAFlashWithoutDescriptor", flashOf({.withoutDescriptor = true}), {.biosOnly = true}, false,
             changed(defaultUpdate, [](Decided& d) {
                 d.programSize = 8 * mebibyte;
                 d.keepAfterSize = 0;
                 d.fptVersionRom = d.fptVersionFile = 0;
             })},
        Case{"NoIdTakesTheImagesFlashSizeFirst", preset("default"), {.statedRomSize = 32 * mebibyte}, true,
             changed(defaultUpdate, [](Decided& d) {
                 // With noId the ROM size comes from the image's record (32 MiB). The non-BIOS
                 // size becomes 32 − 8 = 24 MiB. The boundary is still 4 GiB − 8 MiB = 0xFF800000.
                 d.romSize = 32 * mebibyte;
                 d.nonBiosSize = 24 * mebibyte;
                 d.biosBoundary = 0xFF800000;
                 d.fptVersionRom = 0;  // 32 MiB below 4 GiB lies before the flash: the read is not served
             })},
        Case{"ImageRecordWithoutNonBiosPart", preset("default"), {.statedRomSize = 8 * mebibyte, .biosOnly = true}, true,
             Decided{.programSize = 8 * mebibyte, .keepAfterSize = 1, .keepNonBios = 1, .romSize = 8 * mebibyte}},
        Case{"WholeFlashIsBios", flashOf({.statedBiosSize = 16 * mebibyte}), {.statedBiosSize = 16 * mebibyte}, false,
             Decided{.programSize = 16 * mebibyte, .romSize = 16 * mebibyte}}),
    [](const testing::TestParamInfo<Case>& info) { return info.param.name; });

// ---- reads that an input controls

vkit::Bytes descriptorStart(std::size_t size, u8 regionSection) {
    // Builds an erased (0xFF) buffer holding only a descriptor signature at 16 and the
    // region-section byte at 22. The region entries start at that byte × 16, so 0x02 puts entry 1
    // (BIOS) at 32 + 4 = 36.
    vkit::Bytes bytes(size, 0xFF);
    vq::put32(bytes, 16, 0x0FF0A55A);
    bytes[22] = regionSection;
    return bytes;
}

TEST(FlashLayout, RegionSectionPastTheBlockCountsAsNoDescriptor) {
    vkit::Bytes block = descriptorStart(64, 0x02);  // BIOS entry at 36
    // A base field of 0x0800 is nonzero, so the BIOS region lies above the descriptor. 0x2000
    // masked to 13 bits is 0, so the region is taken to start at zero.
    vq::put16(block, 36, 0x0800);
    EXPECT_EQ(vq::flashLayout(block), vq::FlashLayout::biosRegionAbove);
    vq::put16(block, 36, 0x2000);  // only bits 0-12 count
    EXPECT_EQ(vq::flashLayout(block), vq::FlashLayout::biosRegionAtZero);
    // Section 0x04 puts the BIOS entry at 64 + 4 = 68. Its two bytes would end at 70, beyond the
    // 64-byte block.
    block[22] = 0x04;  // entry at 68, past the block
    EXPECT_EQ(vq::flashLayout(block), vq::FlashLayout::noDescriptor);
    // Nineteen bytes cannot hold the four signature bytes at 16..19, so no descriptor is found.
    EXPECT_EQ(vq::flashLayout(std::span<const u8>(block).first(19)), vq::FlashLayout::noDescriptor);
}

// table and version are the offsets and values findFpt and fptVersion must return; nullopt means
// neither finds anything.
struct FptCase {
    const char* name;
    std::function<void(vkit::Bytes&)> lay;  // over 8 KiB with a descriptor, region entry 2 at base 1 (0x1000)
    std::optional<std::size_t> table;
    std::optional<u16> version;
};

void PrintTo(const FptCase& c, std::ostream* out) { *out << c.name; }

class FptSearch : public testing::TestWithParam<FptCase> {};

TEST_P(FptSearch, StaysInsideItsBuffer) {
    // Section 0x04 puts entry 2 at 64 + 2 × 4 = 0x48. Its base field 1 means 1 × 0x1000 = 0x1000.
    vkit::Bytes bytes = descriptorStart(0x2000, 0x04);
    vq::put16(bytes, 0x48, 0x0001);
    // Zeroing from the region base means no 0xFFFFFFFF end mark appears before the buffer ends
    // unless a case writes one.
    std::fill(bytes.begin() + 0x1000, bytes.end(), 0x00);
    GetParam().lay(bytes);
    EXPECT_EQ(vq::findFpt(bytes), GetParam().table);
    EXPECT_EQ(vq::fptVersion(bytes), GetParam().version);
}

// Writes the tag, then the version word at +24 only if both bytes fit. For a table at 0x1FF0,
// 0x1FF0 + 26 = 0x200A exceeds 0x2000, so no version is written and fptVersion must return
// nullopt.
void tableAt(vkit::Bytes& bytes, std::size_t at, u16 version) {
    // Copies the four tag characters only, without the string's terminator.
    std::copy_n("$FPT", 4, bytes.begin() + static_cast<std::ptrdiff_t>(at));
    if (at + 26 <= bytes.size()) vq::put16(bytes, at + 24, version);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FptSearch,
    testing::Values(
        FptCase{"AtTheRegionBase", [](vkit::Bytes& b) { tableAt(b, 0x1000, 11); }, 0x1000, 11},
        FptCase{"SixteenBytesOn", [](vkit::Bytes& b) { tableAt(b, 0x1010, 12); }, 0x1010, 12},
        FptCase{"FirstPositionNotTestedForTheEndMark",
                [](vkit::Bytes& b) {
                    // An end mark at the region base itself does not stop the search; the table 16
                    // bytes on is still found.
                    vq::put32(b, 0x1000, 0xFFFFFFFF);
                    tableAt(b, 0x1010, 11);
                },
                0x1010, 11},
        FptCase{"EndMarkBeforeTheTable",
                [](vkit::Bytes& b) {
                    // Here the end mark comes at the second position, before the table, and ends
                    // the search empty.
                    vq::put32(b, 0x1010, 0xFFFFFFFF);
                    tableAt(b, 0x1020, 11);
                },
                std::nullopt, std::nullopt},
        FptCase{"NeitherTagNorEndMarkToTheBufferEnd", [](vkit::Bytes&) {}, std::nullopt, std::nullopt},
        FptCase{"VersionWordPastTheEnd", [](vkit::Bytes& b) { tableAt(b, 0x1FF0, 11); }, 0x1FF0, std::nullopt},
        FptCase{"RegionBasePastTheBuffer", [](vkit::Bytes& b) { vq::put16(b, 0x48, 0x0002); }, std::nullopt,
                std::nullopt},
        FptCase{"RegionBaseMaskedToThirteenBits",
                [](vkit::Bytes& b) {
                    // 0xE001 masked to 13 bits is 1, so the base is still 0x1000.
                    vq::put16(b, 0x48, 0xE001);
                    tableAt(b, 0x1000, 11);
                },
                0x1000, 11},
        FptCase{"NoDescriptor",
                [](vkit::Bytes& b) {
                    // Clearing the signature word removes the descriptor, so the table at 0x1000
                    // is never looked for.
                    vq::put32(b, 16, 0);
                    tableAt(b, 0x1000, 11);
                },
                std::nullopt, std::nullopt}),
    [](const testing::TestParamInfo<FptCase>& info) { return info.param.name; });

}  // namespace
