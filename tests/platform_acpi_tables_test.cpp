// Locating the RSDP, RSDT and FACP on the virtual board, and tables that lead
// nowhere: a bad pointer or a short table is "not found", never a crash.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "core/bytes.hpp"
#include "platform/acpi_tables.hpp"
#include "tests/support/board_fixture.hpp"

namespace {

using vsim::Json;

// The RSDT sits at the very start of this area and the FACP 0x80 bytes in; areaEnd, 4 KiB above
// the start, is where the tests below treat mapped ACPI memory as ending.
constexpr vq::u32 tables = 0x7FFE0000;  // the default board's ACPI area (dsdtPlacement "above")
constexpr vq::u32 rsdtAt = tables + 0x000;
constexpr vq::u32 facpAt = tables + 0x080;
constexpr vq::u32 areaEnd = tables + 0x1000;

// Each call builds a new Program on the board and returns a copy of the state that one acpiLocate
// run filled, so no result from an earlier call can carry over;
// ALaterFailedSearchKeepsEarlierResults reuses one Program on purpose instead.
vq::FlashState locate(vsim::VirtualBoard& board) {
    vq::Program program{board};
    vq::acpiLocate(program);
    return program.state;
}

// The changes are merged into the preset's "acpi" object, so every key not named keeps the
// preset's value.
std::unique_ptr<vsim::VirtualBoard> boardWithAcpi(const Json& changes) {
    vsim::BoardImage image = vtest::presetImage();
    image.config["acpi"].update(changes);
    return vtest::boardFrom(image);
}

// The RSDP is found in the BIOS segment, the RSDT through it, and the FACP only by reading past
// the RSDT's first entry; the PM1a event port is then read out of the FACP.
TEST(PlatformAcpiLocate, FindsTheTablesOfTheDefaultBoard) {
    auto board = vtest::presetBoard();
    const vq::FlashState state = locate(*board);
    EXPECT_EQ(state.rsdp, 0xF6B40u);
    EXPECT_EQ(state.rsdt, rsdtAt);
    EXPECT_EQ(state.facp, facpAt);  // the second entry; the first is the MADT
    EXPECT_EQ(state.pm1aEvtPort, 0x1800);
}

TEST(PlatformAcpiLocate, SearchesEveryByteOfTheBiosSegmentAndNothingElse) {
    struct Case {
        vq::u32 rsdpAddress;
        bool found;
    };
    // 0xFFFEC is 0x100000 minus 20, the highest address at which the whole 20-byte RSDP still lies
    // below 1 MiB.
    const Case cases[] = {
        {0xF0000, true},   // the first byte
        {0xF1233, true},   // off any 16-byte boundary
        {0xFFFEC, true},   // the last 20 bytes of the segment
        {0xE0000, false},  // a legal place for ACPI, but not searched
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(vsim::hex(c.rsdpAddress));
        auto board = boardWithAcpi({{"rsdpAddress", c.rsdpAddress}});
        const vq::FlashState state = locate(*board);
        // A missed RSDP leaves every field at zero rather than at some partial result.
        EXPECT_EQ(state.rsdp, c.found ? c.rsdpAddress : 0u);
        EXPECT_EQ(state.facp, c.found ? facpAt : 0u);
        EXPECT_EQ(state.pm1aEvtPort, c.found ? 0x1800 : 0);
    }
}

TEST(PlatformAcpiLocate, NoAcpiLeavesEveryFieldZero) {
    auto board = vtest::presetBoard("no-acpi");
    const vq::FlashState state = locate(*board);
    EXPECT_EQ(state.rsdp, 0u);
    EXPECT_EQ(state.rsdt, 0u);
    EXPECT_EQ(state.facp, 0u);
    EXPECT_EQ(state.pm1aEvtPort, 0);
}

// Each case damages an otherwise working preset board; rsdt records the address the search still
// reaches before it gives up.
struct Damage {
    const char* name;
    std::function<void(vsim::VirtualBoard&)> apply;
    vq::u32 rsdt;  // what acpiLocate then keeps in rsdt
};

void put32At(vsim::VirtualBoard& board, vq::u32 address, vq::u32 value) { vq::put32(board.map(address, 4), 0, value); }

// An RSDT holds a 36-byte header and then 4-byte entries, its length sits at offset 4, the RSDP
// holds the RSDT address at offset 16, and the FACP is the second entry at offset 40. So a length
// of 36 leaves no entry, 39 cuts the first short, and 40 leaves only the MADT.
TEST(PlatformAcpiLocate, TablesThatLeadNowhereYieldNoFacp) {
    const std::vector<Damage> cases = {
        {"RSDT with no room for entries", [](auto& b) { put32At(b, rsdtAt + 4, 36); }, rsdtAt},
        {"RSDT length cuts the first entry short", [](auto& b) { put32At(b, rsdtAt + 4, 39); }, rsdtAt},
        {"RSDT lists only the MADT", [](auto& b) { put32At(b, rsdtAt + 4, 40); }, rsdtAt},
        {"RSDT length runs past mapped memory and no mapped entry is the FACP",
         [](auto& b) {
             // With a huge length, only the mapped entries can be examined, and the second entry
             // is pointed at tables + 0x100, which carries no FACP signature, so none of them
             // matches.
             put32At(b, rsdtAt + 4, 0xFFFFFF00);
             put32At(b, rsdtAt + 40, tables + 0x100);
         },
         rsdtAt},
        {"RSDT in unmapped memory", [](auto& b) { put32At(b, 0xF6B40 + 16, 0x00001000); }, 0x00001000},
        {"RSDT header runs past the area", [](auto& b) { put32At(b, 0xF6B40 + 16, areaEnd - 6); }, areaEnd - 6},
        {"FACP entry into unmapped memory", [](auto& b) { put32At(b, rsdtAt + 40, 0x00002000); }, rsdtAt},
        {"FACP whose fields run past the area",
         [](auto& b) {
             // The signature fits in the area's last 4 bytes, but every FACP field after it would
             // lie past areaEnd.
             std::memcpy(b.map(areaEnd - 4, 4).data(), "FACP", 4);
             put32At(b, rsdtAt + 40, areaEnd - 4);
         },
         rsdtAt},
        {"entry holds no FACP signature", [](auto& b) { put32At(b, rsdtAt + 40, tables + 0x100); }, rsdtAt},
    };
    // A fresh board per case keeps one case's damage from leaking into the next; an empty fault
    // list shows that the search stayed within mapped memory.
    for (const Damage& c : cases) {
        SCOPED_TRACE(c.name);
        auto board = vtest::presetBoard();
        c.apply(*board);
        const vq::FlashState state = locate(*board);
        EXPECT_EQ(state.rsdp, 0xF6B40u);
        EXPECT_EQ(state.rsdt, c.rsdt);
        EXPECT_EQ(state.facp, 0u);
        EXPECT_EQ(state.pm1aEvtPort, 0);
        EXPECT_TRUE(board->faults().empty());
    }
}

// The lengths are 0x1004, just 4 bytes past the area, then 0x10000 and 0xFFFFFF00; in each the
// FACP entry at offset 40 is still mapped, so it is still found.
TEST(PlatformAcpiLocate, AnRsdtLongerThanMappedMemoryYieldsTheEntriesThatAreMapped) {
    // The ACPI area ends 4 KiB above the RSDT; its length claims far more.
    for (const vq::u32 length : {areaEnd - rsdtAt + 4, 0x10000u, 0xFFFFFF00u}) {
        SCOPED_TRACE(length);
        auto board = vtest::presetBoard();
        put32At(*board, rsdtAt + 4, length);
        const vq::FlashState state = locate(*board);
        EXPECT_EQ(state.facp, facpAt);
        EXPECT_EQ(state.pm1aEvtPort, 0x1800);
        EXPECT_TRUE(board->faults().empty());
    }
}

TEST(PlatformAcpiLocate, ALaterFailedSearchKeepsEarlierResults) {
    auto board = vtest::presetBoard();
    vq::Program program{*board};
    vq::acpiLocate(program);
    // Overwriting the first signature byte makes the second search miss the RSDP.
    board->map(0xF6B40, 1)[0] = 'X';  // the RSDP is gone
    vq::acpiLocate(program);
    EXPECT_EQ(program.state.rsdp, 0xF6B40u);
    EXPECT_EQ(program.state.rsdt, rsdtAt);
    EXPECT_EQ(program.state.facp, facpAt);
    EXPECT_EQ(program.state.pm1aEvtPort, 0x1800);
}

}  // namespace
