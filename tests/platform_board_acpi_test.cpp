// The virtual board's ACPI: its tables, its DSDT against iasl, the PM1
// registers and the PM timer, and the mistakes board.json can make.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>

#include "core/bytes.hpp"
#include "sim/acpi_registers.hpp"
#include "sim/acpi_tables.hpp"
#include "tests/support/board_fixture.hpp"

namespace {

using vsim::Json;
using vsim::Outcome;
namespace fs = std::filesystem;

// The changes are merged into the preset's "acpi" object, so unnamed keys keep their preset
// values.
std::unique_ptr<vsim::VirtualBoard> boardWithAcpi(const Json& changes) {
    vsim::BoardImage image = vtest::presetImage();
    image.config["acpi"].update(changes);
    return vtest::boardFrom(image);
}

// The body runs as a program on the board and is followed by exitProgram(0), so a body that does
// not stop the board itself ends with Outcome::exit.
vsim::RunResult runBody(vsim::VirtualBoard& board, const std::function<void(vq::Machine&)>& body) {
    return vsim::runOnBoard(
        board,
        [&](vq::Machine& m, int, const char* const*) {
            body(m);
            m.exitProgram(0);
        },
        {"test"});
}

// ACPI tables are valid when all their bytes sum to zero modulo 256; the u8 cast wraps each step,
// so 0x80 followed by 0x80 gives 0.
bool sumsToZero(std::span<const vq::u8> bytes) {
    vq::u8 sum = 0;
    for (vq::u8 b : bytes) sum = static_cast<vq::u8>(sum + b);
    return sum == 0;
}

// Only 8 bytes are mapped at first, enough to read the length at offset 4; that length, taken from
// the board's own table, then sizes the full mapping.
std::span<const vq::u8> table(vsim::VirtualBoard& board, vq::u32 address) {
    const vq::u32 length = vq::le32(board.map(address, 8), 4);
    return board.map(address, length);
}

TEST(PlatformBoardAcpiTables, AreWellFormedInBothPlacements) {
    for (const char* placement : {"above", "below"}) {
        SCOPED_TRACE(placement);
        // The PM1b block and the 32-bit timer are set so that the PM1b_CNT_BLK field and the
        // TMR_VAL_EXT flag have non-zero values to check.
        auto board = boardWithAcpi({{"dsdtPlacement", placement}, {"pm1bControlBlock", "0x1880"}, {"timerBits", 32}});
        const auto rsdp = board->map(0xF6B40, vsim::rsdpBytes);
        // The size check comes before any field is read, and an ASSERT stops the case if the RSDP
        // is not mapped.
        ASSERT_TRUE(vq::fits(rsdp, 0, vsim::rsdpBytes));
        EXPECT_EQ(std::string(rsdp.begin(), rsdp.begin() + 8), "RSD PTR ");
        EXPECT_TRUE(sumsToZero(rsdp));

        const vq::u32 rsdtAt = vq::le32(rsdp, 16);
        const auto rsdt = table(*board, rsdtAt);
        // 44 bytes is the 36-byte header plus two 4-byte entries, the MADT and the FACP.
        ASSERT_EQ(rsdt.size(), 44u);
        EXPECT_TRUE(vq::hasTag(rsdt, 0, "RSDT"));
        EXPECT_TRUE(sumsToZero(rsdt));
        EXPECT_TRUE(vq::hasTag(board->map(vq::le32(rsdt, 36), 4), 0, "APIC"));
        EXPECT_TRUE(sumsToZero(table(*board, vq::le32(rsdt, 36))));

        const auto facp = table(*board, vq::le32(rsdt, 40));
        ASSERT_EQ(facp.size(), 116u);
        EXPECT_TRUE(vq::hasTag(facp, 0, "FACP"));
        EXPECT_TRUE(sumsToZero(facp));
        EXPECT_EQ(vq::le32(facp, 48), 0xB2u);    // SMI_CMD: the board's SMI port
        EXPECT_EQ(facp[52], 0xA0);               // ACPI_ENABLE
        EXPECT_EQ(vq::le32(facp, 56), 0x1800u);  // PM1a_EVT_BLK
        EXPECT_EQ(vq::le32(facp, 64), 0x1804u);  // PM1a_CNT_BLK
        EXPECT_EQ(vq::le32(facp, 68), 0x1880u);  // PM1b_CNT_BLK
        EXPECT_EQ(vq::le32(facp, 76), 0x1808u);  // PM_TMR_BLK
        // Bit 8 of the flags dword at offset 112 is what declares the timer 32 bits wide.
        EXPECT_EQ(vq::le32(facp, 112) & 0x100, 0x100u);  // TMR_VAL_EXT: 32 bits

        const vq::u32 dsdtAt = vq::le32(facp, 40);
        // "below" must put the DSDT at a lower address than the RSDT and "above" at a higher one.
        EXPECT_EQ(dsdtAt < rsdtAt, std::string(placement) == "below");
        const auto dsdt = table(*board, dsdtAt);
        EXPECT_TRUE(vq::hasTag(dsdt, 0, "DSDT"));
        EXPECT_TRUE(sumsToZero(dsdt));
    }
}

// iasl's output for the same definitions; empty when iasl is not installed.
std::vector<vq::u8> compiledByIasl(const std::string& definitions, const std::string& name) {
    // Each case gets its own directory, cleared first, so a dsdt.aml left over from an earlier run
    // is never read in place of a new one.
    const fs::path dir = fs::path(testing::TempDir()) / ("velquard-asl-" + name);
    fs::remove_all(dir);
    fs::create_directories(dir);
    std::ofstream(dir / "dsdt.asl") << "DefinitionBlock (\"\", \"DSDT\", 2, \"VQUARD\", \"VBOARD\", 1)\n{\n"
                                    << definitions << "}\n";
    const std::string command =
        "cd '" + dir.string() + "' && iasl -p dsdt dsdt.asl > iasl.log 2>&1";
    // A non-zero exit yields an empty vector, which the caller reports as "iasl failed".
    if (std::system(command.c_str()) != 0) return {};
    std::ifstream in(dir / "dsdt.aml", std::ios::binary);
    const std::vector<vq::u8> aml{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    // The first 36 bytes, the table header, are dropped so that only the AML body is compared;
    // output of 36 bytes or fewer also yields an empty vector.
    return aml.size() > 36 ? std::vector<vq::u8>(aml.begin() + 36, aml.end()) : std::vector<vq::u8>{};
}

TEST(PlatformBoardAcpiTables, DsdtIsTheAmlIaslMakesOfTheSleepPackages) {
    if (std::system("iasl -v > /dev/null 2>&1") != 0) GTEST_SKIP() << "iasl (acpica-tools) is not installed";
    const std::string s0 = "    Name (_S0, Package (0x04) { 0, 0, 0, 0 })\n";
    struct Case {
        std::optional<vq::u8> type;
        std::string asl;
    };
    // No type means a DSDT with _S0 alone; otherwise an _S5 package carries the type in its first
    // two elements, written as 0x07 for the highest value accepted.
    const std::vector<Case> cases = {
        {std::nullopt, s0},
        {0, s0 + "    Name (_S5, Package (0x04) { 0, 0, 0, 0 })\n"},
        {1, s0 + "    Name (_S5, Package (0x04) { 1, 1, 0, 0 })\n"},
        {5, s0 + "    Name (_S5, Package (0x04) { 5, 5, 0, 0 })\n"},
        {7, s0 + "    Name (_S5, Package (0x04) { 0x07, 0x07, 0, 0 })\n"},
    };
    for (const Case& c : cases) {
        const std::string name = c.type ? std::to_string(*c.type) : "none";
        SCOPED_TRACE(name);
        const std::vector<vq::u8> expected = compiledByIasl(c.asl, name);
        ASSERT_FALSE(expected.empty()) << "iasl failed";
        // dsdtDefinitions must match iasl byte for byte, without the header.
        EXPECT_EQ(vsim::dsdtDefinitions(c.type), expected);
    }
}

TEST(PlatformBoardPmTimer, CountsVirtualTimeInItsWidth) {
    struct Case {
        const char* name;
        Json acpi;
        // At 3579.545 ticks per millisecond, a 24-bit timer starting at 0xFFFFF0 reaches 0xFFFFF0
        // + 3579 = 0x1000000 + 3579 - 0x10, which wraps to 3563; a 32-bit timer keeps the carry
        // into bit 24.
        vq::u32 afterOneMillisecond;  // 3579.545 ticks later
    };
    const std::vector<Case> cases = {
        {"24 bits wrap to 0", {{"timerStart", "0xFFFFF0"}}, 3579 - 0x10},
        {"32 bits carry into bit 24", {{"timerBits", 32}, {"timerStart", "0xFFFFF0"}}, 0x1000000 + 3579 - 0x10},
        {"32 bits wrap to 0", {{"timerBits", 32}, {"timerStart", "0xFFFFFFF0"}}, 3579 - 0x10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto board = boardWithAcpi(c.acpi);
        // The read itself takes 1 us; start the millisecond 1 us early.
        board->advance(1000000 - 1000);
        EXPECT_EQ(board->inPort32(0x1808), c.afterOneMillisecond);
    }
}

// The status is bit 0 of the PM1a event block at 0x1800, and writing 1 there is what clears it.
TEST(PlatformBoardPmTimer, StatusIsSetWhenTheTopBitOfTheWidthFlipsAndClearedByWritingOne) {
    struct Case {
        const char* name;
        Json acpi;
        vq::u64 halfRange;  // ticks between two flips of the top bit
    };
    const std::vector<Case> cases = {
        {"24 bits, bit 23", {{"timerStart", "0x7FFF00"}}, 0x800000},
        {"32 bits, bit 31", {{"timerBits", 32}, {"timerStart", "0x7FFFFF00"}}, 0x80000000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto board = boardWithAcpi(c.acpi);  // 256 ticks before the top bit sets
        EXPECT_EQ(board->inPort16(0x1800) & 1, 0);
        // 100,000 ns is about 358 ticks, more than the 256 needed to set the top bit.
        board->advance(100000);  // 358 ticks: the top bit has flipped
        EXPECT_EQ(board->inPort16(0x1800) & 1, 1);
        board->advance(1000000);
        EXPECT_EQ(board->inPort16(0x1800) & 1, 1);  // it stays until cleared
        board->outPort16(0x1800, 0);
        EXPECT_EQ(board->inPort16(0x1800) & 1, 1);  // writing 0 leaves it
        board->outPort16(0x1800, 1);
        EXPECT_EQ(board->inPort16(0x1800) & 1, 0);
        // Just before the next flip (the top bit back to 0 at the wrap) it is
        // still clear; then it is set again.
        board->advance((c.halfRange - 256 - 358 - 3579 - 100) * 1000000000 / vsim::pmTimerHz);
        EXPECT_EQ(board->inPort16(0x1800) & 1, 0);
        board->advance(1000000);
        EXPECT_EQ(board->inPort16(0x1800) & 1, 1);
        // Polling the timer and status ports leaves no port-read entries.
        EXPECT_TRUE(board->log().ofKind("port-read").empty());  // polled registers stay out of the log
    }
}

// Only the top bit of the configured width sets the status: at 32 bits, bit 23 flipping does
// nothing.
TEST(PlatformBoardPmTimer, A32BitTimerCrossingBit23LeavesTheStatusClear) {
    auto board = boardWithAcpi({{"timerBits", 32}, {"timerStart", "0x7FFF00"}});
    board->advance(100000);
    EXPECT_EQ(board->inPort16(0x1800) & 1, 0);
}

// SLP_TYP is bits 10 to 12 and SLP_EN is bit 13 (0x2000): 0x3C00 is type 7 with SLP_EN, 0x1C00 is
// type 7 without it, and 0x3400 is type 5 with it. The cases treat 7 as the default board's S5
// type. With a PM1b block, both halves need the S5 write.
TEST(PlatformBoardPm1Control, OnlyTheS5TypeWithSleepEnableSwitchesOff) {
    struct Case {
        const char* name;
        Json acpi;
        std::vector<std::pair<vq::u16, vq::u16>> writes;
        Outcome outcome;
    };
    const std::vector<Case> cases = {
        {"S5", Json::object(), {{0x1804, 0x3C00}}, Outcome::powerOff},
        {"S5 type without SLP_EN", Json::object(), {{0x1804, 0x1C00}}, Outcome::exit},
        {"another type", Json::object(), {{0x1804, 0x3400}}, Outcome::exit},
        {"PM1a alone of two halves", {{"pm1bControlBlock", "0x1880"}}, {{0x1804, 0x3C00}}, Outcome::exit},
        {"both halves", {{"pm1bControlBlock", "0x1880"}}, {{0x1804, 0x3C00}, {0x1880, 0x3C00}}, Outcome::powerOff},
        {"the halves disagree", {{"pm1bControlBlock", "0x1880"}}, {{0x1804, 0x3C00}, {0x1880, 0x2000}}, Outcome::exit},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto board = boardWithAcpi(c.acpi);
        vq::u16 readBack = 0;
        const vsim::RunResult result = runBody(*board, [&](vq::Machine& m) {
            for (const auto& [port, value] : c.writes) m.outPort16(port, value);
            readBack = m.inPort16(0x1804);
        });
        EXPECT_EQ(result.outcome, c.outcome);
        if (result.outcome == Outcome::exit) {
            // The check uses the first write, to PM1a, with SLP_EN masked off, since that bit
            // always reads back as 0.
            EXPECT_EQ(readBack, c.writes.front().second & ~0x2000);  // SLP_EN reads back 0
        }
    }
}

// Writing ACPI_ENABLE (0xA0) to the SMI port 0xB2 must log one "smi" entry and one "acpi-enable"
// entry, and must set SCI_EN, bit 0 of PM1a control.
TEST(PlatformBoardAcpiEnable, TheSmiIsRecordedAndTurnsOnSci) {
    auto board = vtest::presetBoard();
    EXPECT_EQ(board->inPort16(0x1804) & 1, 0);
    board->outPort8(0xB2, 0xA0);
    const auto smi = board->log().ofKind("smi");
    ASSERT_EQ(smi.size(), 1u);
    EXPECT_EQ((*smi[0])["handler"], "ACPI enable");
    EXPECT_EQ(board->log().ofKind("acpi-enable").size(), 1u);
    EXPECT_EQ(board->inPort16(0x1804) & 1, 1);
}

// Each expected message is matched as a substring of the ConfigError text. 0x1000000 needs 25
// bits, 0xEFFF0 lies 16 bytes below the BIOS segment so a 20-byte RSDP would cross into it, and
// 0x1804 is already the PM1a control port.
TEST(PlatformBoardAcpiConfiguration, MistakesNameTheKey) {
    struct Case {
        Json acpi;
        const char* message;
    };
    const std::vector<Case> cases = {
        {{{"timerBits", 16}}, "key 'acpi.timerBits': expected 24 or 32"},
        {{{"timerStart", "0x1000000"}}, "key 'acpi.timerStart'"},
        {{{"dsdtPlacement", "beside"}}, "key 'acpi.dsdtPlacement'"},
        {{{"s5SleepType", 8}}, "key 'acpi.s5SleepType'"},
        {{{"tablesAddress", "0x02000000"}}, "key 'acpi.tablesAddress': the ACPI area would overlap the heap"},
        {{{"tablesAddress", "0xFF800000"}}, "key 'acpi.tablesAddress': the ACPI area would lie in the flash window"},
        {{{"rsdpAddress", "0xEFFF0"}}, "key 'acpi.rsdpAddress': the RSDP would straddle"},
        {{{"pm1aEventBlock", 0}}, "key 'acpi.pm1aEventBlock'"},
        {{{"pm1bControlBlock", "0x1804"}}, "two devices claim port 0x1804"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        try {
            boardWithAcpi(c.acpi);
            ADD_FAILURE() << "accepted";
        } catch (const vsim::ConfigError& e) {
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
        }
    }
}

}  // namespace
