// The power button and the S5 power-off on the virtual board: what goes over
// the ports, in which order, and whether the board switches off.
#include <gtest/gtest.h>

#include <functional>

#include "core/bytes.hpp"
#include "platform/power_control.hpp"
#include "tests/support/board_fixture.hpp"
#include "tests/support/program_body.hpp"

namespace {

using vsim::Json;
using vsim::Outcome;
using vtest::runBody;

// Start of the preset's ACPI table area. Patches at offset 4, an ACPI header's length field, show
// that this is the RSDT in the default layout and the DSDT in the "below" layout.
constexpr vq::u32 tables = 0x7FFE0000;

// Merges the changes into the preset's acpi object, so keys that are not named keep their preset
// values.
std::unique_ptr<vsim::VirtualBoard> boardWithAcpi(const Json& changes) {
    vsim::BoardImage image = vtest::presetImage();
    image.config["acpi"].update(changes);
    return vtest::boardFrom(image);
}

// The port and SMI traffic of a run, as "kind port value" lines.
std::vector<std::string> traffic(vsim::VirtualBoard& board) {
    // Unlike a plain port log, this also records the ACPI-enable event and the run's end outcome,
    // so a test can check that the board switched off right after the sleep write.
    std::vector<std::string> lines;
    for (const Json& e : board.log().entries()) {
        const std::string kind = e["kind"];
        if (kind == "port-read" || kind == "port-write")
            lines.push_back(kind + " " + e["port"].get<std::string>() + " " + e["value"].get<std::string>());
        else if (kind == "smi")
            lines.push_back("smi " + e["al"].get<std::string>());
        else if (kind == "acpi-enable")
            lines.push_back(kind);
        else if (kind == "end")
            lines.push_back("end " + e["outcome"].get<std::string>());
    }
    return lines;
}

TEST(PlatformPowerButton, ClearsOnlyTheEnableBit) {
    auto board = boardWithAcpi({{"pm1Enable", "0x0321"}});
    runBody(*board, [](vq::Program& p) { vq::maskPowerButton(p); });
    // The initial 0x0321 has bit 8 (0x100), the power-button enable, set among others. Writing
    // back 0x221 proves a read-modify-write that clears only that bit.
    EXPECT_EQ(traffic(*board), (std::vector<std::string>{"port-read 0x1802 0x321", "port-write 0x1802 0x221"}));
}

TEST(PlatformPowerButton, WithoutAcpiNothingIsTouched) {
    auto board = vtest::presetBoard("no-acpi");
    runBody(*board, [](vq::Program& p) { vq::maskPowerButton(p); });
    EXPECT_TRUE(traffic(*board).empty());
}

// `damage` patches the board before the log is cleared, so its own writes never show in the
// expected traffic.
struct PowerOffCase {
    const char* name;
    Json acpi;
    std::function<void(vsim::VirtualBoard&)> damage;
    std::vector<std::string> traffic;
};

TEST(PlatformPowerOff, EnablesAcpiThenWritesTheSleepTypeOfS5WithSleepEnable) {
    const auto none = [](vsim::VirtualBoard&) {};
    // After the ACPI enable, PM1a control reads 0x0001 (SCI_EN); SLP_TYP goes
    // to bits 10-12 and SLP_EN is bit 13.
    const std::vector<PowerOffCase> cases = {
        {"byte-prefixed type, DSDT above the RSDT", Json::object(), none,
         {"smi 0xA0", "acpi-enable", "port-read 0x1804 0x1", "port-write 0x1804 0x3C01", "end power-off"}},
        {"DSDT below the RSDT", {{"dsdtPlacement", "below"}}, none,
         {"smi 0xA0", "acpi-enable", "port-read 0x1804 0x1", "port-write 0x1804 0x3C01", "end power-off"}},
        {"type 0 as ZeroOp", {{"dsdtPlacement", "below"}, {"s5SleepType", 0}}, none,
         {"smi 0xA0", "acpi-enable", "port-read 0x1804 0x1", "port-write 0x1804 0x2001", "end power-off"}},
        {"type 1 as OneOp", {{"dsdtPlacement", "below"}, {"s5SleepType", 1}}, none,
         {"smi 0xA0", "acpi-enable", "port-read 0x1804 0x1", "port-write 0x1804 0x2401", "end power-off"}},
        {"type 5, other control bits kept", {{"s5SleepType", 5}},
         [](vsim::VirtualBoard& b) { b.outPort16(0x1804, 0x9C42); },
         {"smi 0xA0", "acpi-enable", "port-read 0x1804 0x9C43", "port-write 0x1804 0xB443", "end power-off"}},
        {"PM1b gets the same value, and both halves switch off", {{"pm1bControlBlock", "0x1880"}}, none,
         {"smi 0xA0", "acpi-enable", "port-read 0x1804 0x1", "port-write 0x1804 0x3C01", "port-write 0x1880 0x3C01",
          "end power-off"}},
        {"found above the RSDT even when the FACP names no DSDT", Json::object(),
         [](vsim::VirtualBoard& b) { vq::put32(b.map(tables + 0x080 + 40, 4), 0, 0); },
         {"smi 0xA0", "acpi-enable", "port-read 0x1804 0x1", "port-write 0x1804 0x3C01", "end power-off"}},
    };
    for (const PowerOffCase& c : cases) {
        SCOPED_TRACE(c.name);
        auto board = boardWithAcpi(c.acpi);
        c.damage(*board);
        board->log().clear();
        const vsim::RunResult result = runBody(*board, [](vq::Program& p) { vq::powerOff(p); });
        EXPECT_EQ(result.outcome, Outcome::powerOff);
        EXPECT_EQ(traffic(*board), c.traffic);
        EXPECT_TRUE(board->faults().empty());
    }
}

// Every case here makes the S5 lookup fail. The code then falls back to sleep type 0 and writes
// 0x2001. That is not this board's S5, so the board stays on and the run returns normally.
TEST(PlatformPowerOff, WithoutAnS5PackageInReachWritesSleepTypeZeroAndComesBack) {
    constexpr vq::u32 facpDsdt = tables + 0x180 + 40;  // the FACP of the "below" layout
    const auto none = [](vsim::VirtualBoard&) {};
    const std::vector<PowerOffCase> cases = {
        {"DSDT below the RSDT without _S5_", {{"dsdtPlacement", "below"}, {"s5InDsdt", false}}, none, {}},
        {"DSDT below the RSDT, FACP names none", {{"dsdtPlacement", "below"}},
         [=](vsim::VirtualBoard& b) { vq::put32(b.map(facpDsdt, 4), 0, 0); }, {}},
        {"DSDT named in unmapped memory", {{"dsdtPlacement", "below"}},
         [=](vsim::VirtualBoard& b) { vq::put32(b.map(facpDsdt, 4), 0, 0x00003000); }, {}},
        {"DSDT length runs past the area", {{"dsdtPlacement", "below"}},
         [](vsim::VirtualBoard& b) { vq::put32(b.map(tables + 4, 4), 0, 0x2000); }, {}},
        {"FACP names a table that is not a DSDT", {{"dsdtPlacement", "below"}},
         [](vsim::VirtualBoard& b) { b.map(tables, 1)[0] = 'X'; }, {}},
    };
    for (const PowerOffCase& c : cases) {
        SCOPED_TRACE(c.name);
        auto board = boardWithAcpi(c.acpi);
        c.damage(*board);
        board->log().clear();
        const vsim::RunResult result = runBody(*board, [](vq::Program& p) { vq::powerOff(p); });
        EXPECT_EQ(result.outcome, Outcome::exit);  // type 0 is not this board's S5: it stays on
        EXPECT_EQ(traffic(*board), (std::vector<std::string>{"smi 0xA0", "acpi-enable", "port-read 0x1804 0x1",
                                                             "port-write 0x1804 0x2001"}));
        EXPECT_TRUE(board->faults().empty());
    }
}

TEST(PlatformPowerOff, WithoutTheTablesNothingIsSent) {
    auto withoutAcpi = vtest::presetBoard("no-acpi");
    // Tables, but no FACP among the RSDT's entries.
    auto withoutFacp = vtest::presetBoard();
    // A length of 40 keeps the 36-byte header and one 4-byte entry, which is not the FACP.
    // powerOff must then stop before sending the enable SMI.
    vq::put32(withoutFacp->map(tables + 4, 4), 0, 40);
    for (vsim::VirtualBoard* board : {withoutAcpi.get(), withoutFacp.get()}) {
        const vsim::RunResult result = runBody(*board, [](vq::Program& p) { vq::powerOff(p); });
        EXPECT_EQ(result.outcome, Outcome::exit);
        EXPECT_TRUE(traffic(*board).empty());
    }
}

}  // namespace
