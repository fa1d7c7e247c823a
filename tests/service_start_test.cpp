// Starting the flash service at the head of the main sequence, on boards
// whose firmware answers in each of its ways.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "driver/service_start.hpp"
#include "service/flash_request.hpp"
#include "service/flash_requests.hpp"
#include "tests/support/board_fixture.hpp"
#include "tests/support/program_body.hpp"
#include "tests/support/screen_golden.hpp"

namespace {

using vsim::Outcome;
using vq::u32;
using vq::u8;

std::vector<const vsim::Json*> flashRequests(vsim::VirtualBoard& board) { return board.log().ofKind("flash-request"); }

// The probe is 112 bytes: the 4-byte tag shown as 8 hex digits, then 108 zero bytes as 216 hex
// digits.
std::string probeBlock() { return "24424452" + std::string(2 * 108, '0'); }  // "$BDR", then zeros

TEST(ServiceStart, FindsTheAnchorProbesWith0x90AndKeepsTheThreeSizes) {
    auto board = vtest::presetBoard();
    vq::FlashState state;
    std::string partName;
    vtest::runBody(*board, [&](vq::Program& p) {
        vq::startFlashService(p);
        state = p.state;
        partName = vq::FlashRequest(p.state.request).partName();
    });
    // On the preset board the anchor lies at 0xF1000. A single probe with command 0x90 yields the
    // port, the tag and all three sizes.
    EXPECT_EQ(state.anchor, 0xF1000u);
    EXPECT_EQ(state.smiPort, 0xB2);
    EXPECT_EQ(state.smiCommand, 0x90);
    EXPECT_EQ(std::string(state.serviceTag.begin(), state.serviceTag.end()), "$QXT");
    EXPECT_EQ(state.romSize, 0x1000000u);
    EXPECT_EQ(state.romBiosSize, 0x800000u);
    EXPECT_EQ(state.blockSize, 0x10000u);
    EXPECT_EQ(partName, "W25Q128JV");
    const auto requests = flashRequests(*board);
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ((*requests[0])["command"], "0x90");
    EXPECT_EQ((*requests[0])["raw"], probeBlock());
    EXPECT_EQ((*requests[0])["result"], "answered");
}

TEST(ServiceStart, TheSizesComeFromTheirOwnOffsetsOfTheAnswer) {
    auto image = vtest::presetImage();
    // Each size gets a value unlike the preset's, so a size read from another field's offset would
    // fail its check.
    image.config["flashService"].update({{"romSize", "0x2000000"}, {"romBiosSize", "0xC00000"}, {"blockSize", "0x1000"}});
    auto board = vtest::boardFrom(image);
    vq::FlashState state;
    vtest::runBody(*board, [&](vq::Program& p) {
        vq::startFlashService(p);
        state = p.state;
    });
    EXPECT_EQ(state.romSize, 0x2000000u);
    EXPECT_EQ(state.romBiosSize, 0xC00000u);
    EXPECT_EQ(state.blockSize, 0x1000u);
}

// A name of 71 characters is kept whole, with no character cut off.
TEST(ServiceStart, APartNameOf71CharactersIsKeptWhole) {
    const std::string name(71, 'P');
    auto image = vtest::presetImage();
    image.config["flashService"]["partName"] = name;
    auto board = vtest::boardFrom(image);
    std::string kept;
    vtest::runBody(*board, [&](vq::Program& p) {
        vq::startFlashService(p);
        kept = vq::FlashRequest(p.state.request).partName();
    });
    EXPECT_EQ(kept, name);
}

TEST(ServiceStart, TheSecondHandshakeHeadsEveryLaterRequestWithQX1) {
    auto board = vtest::presetBoard("service-second-handshake");
    vtest::runBody(*board, [](vq::Program& p) {
        vq::startFlashService(p);
        p.state.smiCommand = 0x91;  // the byte the flash's descriptor record names on this board
        u8* buffer = p.machine.allocate(0x10000);
        vq::serviceBegin(p);
        vq::serviceRead(p, 0xFF000000, buffer, 0x10000);
        vq::serviceErase(p, 0xFF000000, 0x10000);
        vq::serviceWrite(p, buffer, 0xFF000000, 0x10000);
        vq::serviceEnd(p);
        vq::serviceNotify(p);
    });
    const auto requests = flashRequests(*board);
    // The probe comes first and the six service calls follow it. Only those later six must carry
    // the tag the second handshake set, which is why the loop starts at 1.
    ASSERT_EQ(requests.size(), 7u);
    for (std::size_t i = 1; i < requests.size(); ++i) {
        EXPECT_EQ((*requests[i])["tag"], "$QX1") << i;
        EXPECT_EQ((*requests[i])["result"], "done") << i;
    }
    EXPECT_EQ(board->counters()["flashProtocolFaults"], 0u);
    EXPECT_TRUE(board->faults().empty());
}

// ---------------------------------------------------------------- runs that stop

struct StopCase {
    const char* name;
    const char* preset;
    vsim::Json changes;      // merged into board.json
    const char* message;
    std::size_t probes;      // flash requests sent: the probe or nothing
};

class ServiceStartStops : public testing::TestWithParam<StopCase> {};

TEST_P(ServiceStartStops, WithItsMessageOnRow2AndTheFlashUntouched) {
    const StopCase& c = GetParam();
    auto image = vtest::presetImage(c.preset);
    image.config.merge_patch(c.changes);
    auto board = vtest::boardFrom(image);
    // The flash is copied before the run so it can be compared byte for byte afterwards, and not
    // only through the chip's changed flag.
    const std::vector<u8> flashBefore = board->chips()[0].bytes;
    const auto result = vtest::runProgram(*board, {"bios.rom"});
    EXPECT_TRUE(vtest::screenIs(*board, {{"", "  TESSARIN SPI Flash BIOS Update Utility v0.65", std::string("   ") + c.message}}));
    EXPECT_TRUE(vtest::endedWith(*board, result, {Outcome::exit, 1, 3, 0, 0x0607}));
    EXPECT_FALSE(board->chips()[0].changed);
    EXPECT_EQ(board->chips()[0].bytes, flashBefore);
    const auto requests = flashRequests(*board);
    ASSERT_EQ(requests.size(), c.probes);
    EXPECT_EQ(board->counters()["smiCalls"], c.probes);
    // The probe's contents are checked only where one was sent. The NoAnchor and
    // NoMemoryForTheRequestBlock cases stop before any request.
    if (c.probes == 1) {
        EXPECT_EQ((*requests[0])["command"], "0x90");
        EXPECT_EQ((*requests[0])["raw"], probeBlock());
    }
    // Whatever was allocated is given back by finish.
    std::size_t allocated = 0;
    // Only allocations that returned an address are counted, so an allocation that failed, as in
    // the heap case, is not expected to be freed.
    for (const auto* e : board->log().ofKind("allocate")) allocated += e->contains("address") ? 1 : 0;
    EXPECT_EQ(board->log().ofKind("free").size(), allocated);
}

INSTANTIATE_TEST_SUITE_P(
    Boards, ServiceStartStops,
    testing::Values(
        StopCase{"NoAnchor", "service-no-anchor", vsim::Json::object(), "!!! SPI Flash initiate failure !!!", 0},
        StopCase{"ProbeNotAnswered", "service-silent-probe", vsim::Json::object(), "!!! SPI Flash initiate failure !!!", 1},
        StopCase{"HandshakeWithAnError", "service-probe-error", vsim::Json::object(), "!!! SPI Flash initiate failure !!!", 1},
        StopCase{"ServiceSilentFromTheStart", "default", {{"flashService", {{"faults", {{"silentFrom", 1}}}}}},
                 "!!! SPI Flash initiate failure !!!", 1},
        StopCase{"NoMemoryForTheRequestBlock", "default", {{"faults", {{"heap", {{"failFrom", 1}}}}}},
                 "!!! Not enough memory !!!", 0}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
