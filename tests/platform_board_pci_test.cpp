// The virtual board's PCI BIOS and reset control register, driven directly.
#include <gtest/gtest.h>

#include <functional>

#include "sim/pci.hpp"
#include "tests/support/board_fixture.hpp"

namespace {

using vsim::Json;
using vsim::Outcome;

// Unlike the ACPI helper, this replaces the whole "pci" object, so the preset's devices are
// dropped and only the given list remains.
std::unique_ptr<vsim::VirtualBoard> boardWithPci(Json pci) {
    vsim::BoardImage image = vtest::presetImage();
    image.config["pci"] = std::move(pci);
    return vtest::boardFrom(image);
}

// The parameters follow the PCI BIOS registers: for a find, ECX holds the device ID, DX the vendor
// and SI the index; for a config access, BX holds bus/device/function, DI the register and ECX the
// value written.
vq::PciResult call(vsim::VirtualBoard& board, vq::u16 ax, vq::u16 bx, vq::u16 di, vq::u32 ecx = 0, vq::u16 dx = 0,
                   vq::u16 si = 0) {
    vq::PciCall c;
    c.ax = ax;
    c.bx = bx;
    c.di = di;
    c.ecx = ecx;
    c.dx = dx;
    c.si = si;
    return board.pciBios(c);
}

TEST(PlatformBoardPciBios, FindsReadsAndWritesWithTheCarryFlagOfThePublishedInterface) {
    auto board = boardWithPci({{"devices", Json::array({
                                               {{"bus", 1}, {"device", 3}, {"vendorId", "0x10EC"}, {"deviceId", "0x8168"}},
                                               {{"device", 28}, {"function", 1}, {"vendorId", "0x10EC"}, {"deviceId", "0x8168"},
                                                {"dwords", {{"0x10", "0xFE000004"}}}},
                                           })}});
    struct Expect {
        const char* name;
        vq::PciResult result;
        bool carry;
        vq::u16 bx;
        vq::u32 ecx;
    };
    auto& b = *board;
    // BX packs the bus in its high byte and device << 3 | function in its low byte: 0x00E1 is bus
    // 0, device 28, function 1, and 0x0118 is bus 1, device 3. So the second listed device is
    // found first. 0x1AC lies past the 256-byte space, and 0xAD is not dword-aligned.
    const std::vector<Expect> steps = {
        // Found in bus, device, function order; SI picks the n-th.
        {"find, first", call(b, 0xB102, 0, 0, 0x8168, 0x10EC, 0), false, 0x00E1, 0},
        {"find, second", call(b, 0xB102, 0, 0, 0x8168, 0x10EC, 1), false, 0x0118, 0},
        {"find, none left", call(b, 0xB102, 0, 0, 0x8168, 0x10EC, 2), true, 0, 0},
        {"find, vendor FFFF", call(b, 0xB102, 0, 0, 0xFFFF, 0xFFFF, 0), true, 0, 0},
        {"read the IDs", call(b, 0xB10A, 0x00E1, 0x00), false, 0x00E1, 0x816810EC},
        {"read a dword", call(b, 0xB10A, 0x00E1, 0x10), false, 0x00E1, 0xFE000004},
        {"read an empty location", call(b, 0xB10A, 0x00F8, 0x00), false, 0x00F8, 0xFFFFFFFF},
        {"read past the register space", call(b, 0xB10A, 0x00E1, 0x1AC), true, 0x00E1, 0},
        {"read an unaligned register", call(b, 0xB10A, 0x00E1, 0xAD), true, 0x00E1, 0},
        {"write a dword", call(b, 0xB10D, 0x00E1, 0x14, 0x12345678), false, 0x00E1, 0},
        {"read it back", call(b, 0xB10A, 0x00E1, 0x14), false, 0x00E1, 0x12345678},
        {"write the IDs", call(b, 0xB10D, 0x00E1, 0x00, 0), false, 0x00E1, 0},
        {"the IDs are read-only", call(b, 0xB10A, 0x00E1, 0x00), false, 0x00E1, 0x816810EC},
        {"a function it does not offer", call(b, 0xB101, 0, 0), true, 0, 0},
    };
    for (const Expect& s : steps) {
        SCOPED_TRACE(s.name);
        EXPECT_EQ(s.result.carry, s.carry);
        // When carry is set, BX and ECX are not checked.
        if (s.carry) continue;
        EXPECT_EQ(s.result.bx, s.bx);
        EXPECT_EQ(s.result.ecx, s.ecx);
    }
}

struct ResetCase {
    const char* name;
    vq::u32 resetControl;  // the controller's dword 0xAC
    vq::u8 written;
    Outcome outcome;
};

// In port 0xCF9, bit 2 asks for the CPU reset, bit 1 makes it hard, and bit 3 makes it full. Bit
// 20 (0x00100000) of the controller's dword 0xAC turns a hard reset into a global one, and only
// bit 20 counts.
TEST(PlatformBoardResetControl, TheWrittenBitsAndTheControllerChooseTheReset) {
    const std::vector<ResetCase> cases = {
        {"hard reset", 0x00000000, 0x06, Outcome::reset},
        {"hard reset, global-reset enable set", 0x00100000, 0x06, Outcome::globalReset},
        {"other controller bits do not count", 0xFFEFFFFF, 0x06, Outcome::reset},
        {"full reset", 0x00000000, 0x0E, Outcome::globalReset},
        {"soft reset, global-reset enable set", 0x00100000, 0x04, Outcome::reset},
        {"no CPU-reset bit: nothing happens", 0x00100000, 0x02, Outcome::exit},
    };
    for (const ResetCase& c : cases) {
        SCOPED_TRACE(c.name);
        vsim::BoardImage image = vtest::presetImage();
        // The preset's second PCI device is the controller whose dword 0xAC is set here.
        image.config["pci"]["devices"][1]["dwords"]["0xAC"] = c.resetControl;
        auto board = vtest::boardFrom(image);
        vq::u8 readBack = 0;
        const vsim::RunResult result = vsim::runOnBoard(
            *board,
            [&](vq::Machine& m, int, const char* const*) {
                m.outPort8(0xCF9, c.written);
                readBack = m.inPort8(0xCF9);
                m.exitProgram(0);
            },
            {"test"});
        EXPECT_EQ(result.outcome, c.outcome);
        // The read-back is checked only when the write did not end the run.
        if (c.outcome == Outcome::exit) {
            EXPECT_EQ(readBack, c.written);
        }
    }
}

// The default board's controller keeps settings of its own in dword 0xAC
// beside the global-reset enable: a program that sets the enable without
// writing back what it read loses them, which the board counts as a fault.
TEST(PlatformBoardResetControl, AWriteOfDword0xACMustKeepTheControllersOtherBits) {
    struct Case {
        const char* name;
        std::function<vq::u32(vq::u32)> written;  // from what the read gave
        bool fault;
    };
    const std::vector<Case> cases = {
        {"read, the enable set, written back", [](vq::u32 read) { return read | 0x00100000; }, false},
        {"the enable cleared again", [](vq::u32 read) { return read & ~0x00100000u; }, false},
        {"the enable written alone", [](vq::u32) { return 0x00100000u; }, true},
        {"another bit set as well", [](vq::u32 read) { return read | 0x00100001; }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto board = vtest::presetBoard();
        // 0x00FA is bus 0, device 31, function 2, the controller; the read supplies the bits that
        // each case's write is built from.
        const vq::u32 read = call(*board, 0xB10A, 0x00FA, 0xAC).ecx;
        EXPECT_NE(read & ~0x00100000u, 0u) << "the default board's controller holds settings there";
        EXPECT_FALSE(call(*board, 0xB10D, 0x00FA, 0xAC, c.written(read)).carry);
        // A fault is counted only when the write changes bits other than the enable; the value
        // written is stored either way, as the next check shows.
        EXPECT_EQ(board->faults().size(), c.fault ? 1u : 0u);
        EXPECT_EQ(call(*board, 0xB10A, 0x00FA, 0xAC).ecx, c.written(read)) << "written all the same, as hardware would";
    }
}

// The cases cover two devices at the same address, device 32 (past 31), a missing vendorId, vendor
// 0xFFFF, an unaligned dword offset, dword 0 (which holds the IDs), and a value wider than 32
// bits.
TEST(PlatformBoardPciConfiguration, MistakesNameTheKey) {
    const Json pmc = {{"device", 31}, {"function", 2}, {"vendorId", "0x8086"}, {"deviceId", "0xA121"}};
    struct Case {
        Json devices;
        const char* message;
    };
    const std::vector<Case> cases = {
        {Json::array({pmc, pmc}), "key 'pci.devices[1].device': two devices at bus 0"},
        {Json::array({{{"device", 32}, {"vendorId", 1}, {"deviceId", 1}}}), "key 'pci.devices[0].device'"},
        {Json::array({{{"device", 1}, {"deviceId", 1}}}), "key 'pci.devices[0].vendorId': missing"},
        {Json::array({{{"device", 1}, {"vendorId", "0xFFFF"}, {"deviceId", 1}}}), "key 'pci.devices[0].vendorId'"},
        {Json::array({{{"device", 1}, {"vendorId", 1}, {"deviceId", 1}, {"dwords", {{"0xAD", 1}}}}}),
         "key 'pci.devices[0].dwords.0xAD'"},
        {Json::array({{{"device", 1}, {"vendorId", 1}, {"deviceId", 1}, {"dwords", {{"0x00", 1}}}}}),
         "key 'pci.devices[0].dwords.0x00': dword 0 holds the IDs"},
        {Json::array({{{"device", 1}, {"vendorId", 1}, {"deviceId", 1}, {"dwords", {{"0x10", "0x100000000"}}}}}),
         "key 'pci.devices[0].dwords.0x10'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        try {
            boardWithPci({{"devices", c.devices}});
            ADD_FAILURE() << "accepted";
        } catch (const vsim::ConfigError& e) {
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
        }
    }
}

}  // namespace
