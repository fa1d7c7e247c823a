// PCI BIOS access, the global-reset bit, the controller test and the reset,
// run on the virtual board and checked on its event log.
#include <gtest/gtest.h>

#include <functional>

#include "platform/pci_bios.hpp"
#include "platform/pmc.hpp"
#include "platform/reset.hpp"
#include "tests/support/board_fixture.hpp"
#include "tests/support/program_body.hpp"

namespace {

using vsim::Json;
using vsim::Outcome;
using vtest::runBody;

// Builds one PCI function entry with vendor 0x8086 fixed. `extra` is merged last, so keys such as
// dwords or readsFail can add register contents or change failure behaviour for that one device.
Json device(int bus, int number, int function, const char* deviceId, Json extra = Json::object()) {
    Json d = {{"bus", bus}, {"device", number}, {"function", function}, {"vendorId", "0x8086"}, {"deviceId", deviceId}};
    d.update(extra);
    return d;
}

// Replaces the preset's whole pci object, so only the listed devices exist on the board the test
// runs against.
std::unique_ptr<vsim::VirtualBoard> boardWithDevices(Json devices) {
    vsim::BoardImage image = vtest::presetImage();
    image.config["pci"] = {{"devices", std::move(devices)}};
    return vtest::boardFrom(image);
}

// Copies every pci-bios log entry in the order it was logged, so a test can check call n as
// calls[n].
std::vector<Json> pciCalls(vsim::VirtualBoard& board) {
    std::vector<Json> calls;
    for (const Json* e : board.log().ofKind("pci-bios")) calls.push_back(*e);
    return calls;
}

TEST(PlatformGlobalReset, ReadsAndWritesRegisterAcAtTheLocationItIsGiven) {
    // Bus 2, device 31, function 2: location 0x02FA.
    auto board = boardWithDevices(Json::array({device(2, 31, 2, "0xA121", {{"dwords", {{"0xAC", "0x00000044"}}}})}));
    runBody(*board, [](vq::Program& p) { vq::enableGlobalReset(p, 0x02FA); });

    const auto calls = pciCalls(*board);
    // There are exactly two calls: a dword read (AX 0xB10A), then a dword write (AX 0xB10D) of the
    // same location and register.
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0]["ax"], "0xB10A");
    EXPECT_EQ(calls[0]["bx"], "0x02FA");
    EXPECT_EQ(calls[0]["di"], "0x00AC");
    EXPECT_EQ(calls[0]["carry"], false);
    // This is the value the board answered. The write below must be this value with bit 20
    // (0x00100000) ORed in: 0x44 | 0x00100000 = 0x00100044.
    EXPECT_EQ(calls[0]["resultEcx"], "0x00000044");
    EXPECT_EQ(calls[1]["ax"], "0xB10D");
    EXPECT_EQ(calls[1]["bx"], "0x02FA");
    EXPECT_EQ(calls[1]["di"], "0x00AC");
    EXPECT_EQ(calls[1]["ecx"], "0x00100044");  // the other bits kept
}

// pciNoDevice means the search found nothing. enableGlobalReset must then return before any PCI
// BIOS call, instead of using it as a location.
TEST(PlatformGlobalReset, NoDeviceMeansNoPciBiosCall) {
    auto board = vtest::presetBoard();
    runBody(*board, [](vq::Program& p) { vq::enableGlobalReset(p, vq::pciNoDevice); });
    EXPECT_TRUE(pciCalls(*board).empty());
}

// The device is bus 0, device 31, function 2, so its location is 0x00FA. Its read returns carry
// set. The write then carries only bit 20 and drops the 0x44 that the register actually holds.
TEST(PlatformGlobalReset, RefusedReadWritesTheBitAlone) {
    auto board = boardWithDevices(
        Json::array({device(0, 31, 2, "0xA121", {{"readsFail", true}, {"dwords", {{"0xAC", "0x00000044"}}}})}));
    runBody(*board, [](vq::Program& p) { vq::enableGlobalReset(p, 0x00FA); });
    const auto calls = pciCalls(*board);
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0]["carry"], true);
    EXPECT_EQ(calls[1]["ax"], "0xB10D");
    EXPECT_EQ(calls[1]["ecx"], "0x00100000");
}

// deviceIdsAskedFor gives the device IDs pmcPresent must search for, in order. Its length is also
// the exact number of PCI BIOS calls expected.
struct PmcCase {
    const char* name;
    Json devices;
    bool present;
    std::vector<const char*> deviceIdsAskedFor;
};

// Each call is a find-device call (AX 0xB102) with vendor in DX, device ID in CX and index 0 in
// SI. The search stops at the first hit, so "both" and "only the first" make one call, and the
// other cases make two.
TEST(PlatformPmcPresent, AsksForTheListedDevicesInOrderUntilOneAnswers) {
    const std::vector<PmcCase> cases = {
        {"both", Json::array({device(0, 31, 2, "0xA121"), device(0, 26, 0, "0x229C")}), true, {"0xA121"}},
        {"only the first", Json::array({device(0, 31, 2, "0xA121")}), true, {"0xA121"}},
        {"only the second", Json::array({device(0, 26, 0, "0x229C")}), true, {"0xA121", "0x229C"}},
        {"neither", Json::array({device(0, 0, 0, "0x1910")}), false, {"0xA121", "0x229C"}},
    };
    for (const PmcCase& c : cases) {
        SCOPED_TRACE(c.name);
        auto board = boardWithDevices(c.devices);
        // Starts opposite to the expected answer, so the check cannot pass unless pmcPresent's
        // result was stored.
        bool present = !c.present;
        runBody(*board, [&](vq::Program& p) { present = vq::pmcPresent(p); });
        EXPECT_EQ(present, c.present);
        const auto calls = pciCalls(*board);
        ASSERT_EQ(calls.size(), c.deviceIdsAskedFor.size());
        for (std::size_t i = 0; i < calls.size(); ++i) {
            EXPECT_EQ(calls[i]["ax"], "0xB102");
            EXPECT_EQ(calls[i]["dx"], "0x8086");
            EXPECT_EQ(calls[i]["cx"], c.deviceIdsAskedFor[i]);
            EXPECT_EQ(calls[i]["si"], "0x0000");
        }
    }
}

TEST(PlatformPciFind, AnswersTheLocationOrNoDevice) {
    auto board = vtest::presetBoard();
    vq::u16 found = 0, missing = 0;
    runBody(*board, [&](vq::Program& p) {
        found = vq::pciFind(p, 0x8086, 0xA121);
        missing = vq::pciFind(p, 0x8086, 0x229C);
    });
    // The preset holds 0xA121 at bus 0, device 31, function 2, which is location 0x00FA, and it
    // has no 0x229C.
    EXPECT_EQ(found, 0x00FA);
    EXPECT_EQ(missing, vq::pciNoDevice);

    // A machine without a PCI BIOS answers every call with carry set.
    vsim::BoardImage image = vtest::presetImage();
    image.config["pci"]["bios"] = false;
    auto withoutBios = vtest::boardFrom(image);
    // Starts nonzero, so the check below shows that pciRead32 answers 0 when the call fails.
    vq::u32 value = 1;
    runBody(*withoutBios, [&](vq::Program& p) {
        found = vq::pciFind(p, 0x8086, 0xA121);
        value = vq::pciRead32(p, 0, 0xFA, 0xAC);
    });
    EXPECT_EQ(found, vq::pciNoDevice);
    EXPECT_EQ(value, 0u);
}

struct ResetCase {
    const char* name;
    const char* preset;
    bool enableFirst;  // the power-cycle path: the controller's bit set before the reset
    Outcome outcome;
};

// Writing 6 to port 0xCF9 is the same in every case. Only whether the controller's global-reset
// bit was set beforehand turns the result into a global reset.
TEST(PlatformReset, WritesSixToCf9AndTheControllerDecidesHowFarItGoes) {
    const std::vector<ResetCase> cases = {
        {"plain reset", "default", false, Outcome::reset},
        {"global-reset bit set", "default", true, Outcome::globalReset},
        {"no controller to set it on", "no-pmc", true, Outcome::reset},
    };
    for (const ResetCase& c : cases) {
        SCOPED_TRACE(c.name);
        auto board = vtest::presetBoard(c.preset);
        const vsim::RunResult result = runBody(*board, [&](vq::Program& p) {
            // On the no-pmc preset pciFind answers pciNoDevice, so enableGlobalReset makes no call
            // and the outcome stays a plain reset.
            if (c.enableFirst) vq::enableGlobalReset(p, vq::pciFind(p, 0x8086, 0xA121));
            vq::resetSystem(p);
        });
        EXPECT_EQ(result.outcome, c.outcome);
        const auto& entries = board->log().entries();
        ASSERT_GE(entries.size(), 2u);
        // The reset write must be the entry just before "end": nothing may be logged between the
        // write and the board stopping.
        const Json& write = entries[entries.size() - 2];
        EXPECT_EQ(write["kind"], "port-write");
        EXPECT_EQ(write["port"], "0x0CF9");
        EXPECT_EQ(write["width"], 1);
        EXPECT_EQ(write["value"], "0x6");
        EXPECT_EQ(entries.back()["kind"], "end");
        EXPECT_TRUE(board->faults().empty());
    }
}

}  // namespace
