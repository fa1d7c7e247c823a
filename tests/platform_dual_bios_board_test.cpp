// The virtual board's Super I/O and EC, driven straight through the ports:
// what a program must send before a dual-BIOS register answers, and what a
// write of the chip-select bit does to the flash window.
#include <gtest/gtest.h>

#include "tests/support/board_fixture.hpp"

namespace {

using vsim::Json;
using vq::u8;

constexpr vq::u32 flashTop = 0xFFFFFFFF;

void enterKey(vsim::VirtualBoard& board) {
    for (const u8 byte : {0x87, 0x01, 0x55, 0x55}) board.outPort8(0x2E, byte);
}

u8 readPair(vsim::VirtualBoard& board, vq::u16 index, u8 reg) {
    board.outPort8(index, reg);
    return board.inPort8(static_cast<vq::u16>(index + 1));
}

void writePair(vsim::VirtualBoard& board, vq::u16 index, u8 reg, u8 value) {
    board.outPort8(index, reg);
    board.outPort8(static_cast<vq::u16>(index + 1), value);
}

u8 sioRegisterEF(vsim::VirtualBoard& board) {
    enterKey(board);
    writePair(board, 0x2E, 0x07, 0x07);
    return readPair(board, 0x2E, 0xEF);
}

// Chips whose last bytes tell them apart through the flash window.
std::unique_ptr<vsim::VirtualBoard> markedBoard(const std::string& preset, const Json& changes = Json::object()) {
    vsim::BoardImage image = vtest::presetImage(preset);
    image.config.update(changes, true);
    image.chips[0].back() = 0xA0;
    if (image.chips.size() > 1) image.chips[1].back() = 0xB1;
    return vtest::boardFrom(image);
}

u8 windowTop(vsim::VirtualBoard& board) { return board.map(flashTop, 1)[0]; }

TEST(DualBiosBoardSuperIo, AnswersOnlyAfterTheEntryKeyAndOnlyForLogicalDevice7) {
    auto board = markedBoard("dual-bios-sio");
    // Before the key the data port is dead: reads all ones, ignores writes.
    writePair(*board, 0x2E, 0x07, 0x07);
    EXPECT_EQ(readPair(*board, 0x2E, 0xEF), 0xFF);
    board->outPort8(0x2F, 0x01);
    EXPECT_EQ(board->selectedChip(), 0u);

    // A key broken off half-way does not open it either.
    for (const u8 byte : {0x87, 0x01, 0x55, 0x00}) board->outPort8(0x2E, byte);
    EXPECT_EQ(readPair(*board, 0x2E, 0xEF), 0xFF);

    // Opened, register 0xEF of another device is an ordinary register.
    enterKey(*board);
    writePair(*board, 0x2E, 0x07, 0x05);
    EXPECT_EQ(readPair(*board, 0x2E, 0xEF), 0x00);
    writePair(*board, 0x2E, 0x07, 0x07);
    EXPECT_EQ(readPair(*board, 0x2E, 0xEF), 0x02);  // ready, chip 0
    EXPECT_TRUE(board->faults().empty());
}

TEST(DualBiosBoardSuperIo, TheChipSelectBitSwitchesTheWindowAtOnce) {
    auto board = markedBoard("dual-bios-sio");
    EXPECT_EQ(windowTop(*board), 0xA0);
    enterKey(*board);
    writePair(*board, 0x2E, 0x07, 0x07);
    writePair(*board, 0x2E, 0xEF, 0x03);
    EXPECT_EQ(board->selectedChip(), 1u);
    EXPECT_EQ(windowTop(*board), 0xB1);
    EXPECT_EQ(readPair(*board, 0x2E, 0xEF), 0x03);
    // Bits other than the select bit read back; the ready bit is the board's.
    writePair(*board, 0x2E, 0xEF, 0x80);
    EXPECT_EQ(board->selectedChip(), 0u);
    EXPECT_EQ(readPair(*board, 0x2E, 0xEF), 0x82);
    EXPECT_EQ(board->log().ofKind("chip-select").size(), 2u);
}

TEST(DualBiosBoardSuperIo, EveryPresetButOneHasASuperIoAndOnlyDualBiosBoardsSetBit1) {
    for (const vsim::Preset& preset : vsim::presets()) {
        SCOPED_TRACE(preset.name);
        auto board = vtest::presetBoard(preset.name);
        const u8 value = sioRegisterEF(*board);
        if (preset.name == "no-super-io") {
            EXPECT_EQ(value, 0xFF);
        } else if (preset.name == "dual-bios-sio") {
            EXPECT_EQ(value, 0x02);
        } else {
            EXPECT_EQ(value & 0x02, 0) << "a single-BIOS register must read with bit 1 clear";
        }
    }
}

TEST(DualBiosBoardSuperIo, ARegisterThatIsNotTheDualBiosOneSwitchesNothing) {
    auto board = markedBoard("dual-chip", {{"superIo", {{"dualBios", false}}}});
    enterKey(*board);
    writePair(*board, 0x2E, 0x07, 0x07);
    writePair(*board, 0x2E, 0xEF, 0x01);
    EXPECT_EQ(readPair(*board, 0x2E, 0xEF), 0x01);
    EXPECT_EQ(board->selectedChip(), 0u);
}

TEST(DualBiosBoardSuperIo, ThePowerOnChipIsTheBoardsSelectedChip) {
    auto board = markedBoard("dual-bios-sio", {{"selectedChip", 1}});
    EXPECT_EQ(sioRegisterEF(*board), 0x03);
    EXPECT_EQ(windowTop(*board), 0xB1);
}

TEST(DualBiosBoardEc, NamesItsPairInLogicalDevice0x10AndHandshakesAfterTheConfiguredPolls) {
    auto board = markedBoard("dual-bios-ec", {{"embeddedController", {{"basePort", "0x0C40"}, {"handshakePolls", 2}}}});
    writePair(*board, 0x4E, 0x07, 0x0F);
    EXPECT_EQ(readPair(*board, 0x4E, 0x60), 0x00) << "another device's base registers";
    writePair(*board, 0x4E, 0x07, 0x10);
    EXPECT_EQ(readPair(*board, 0x4E, 0x60), 0x0C);
    EXPECT_EQ(readPair(*board, 0x4E, 0x61), 0x40);
    writePair(*board, 0x4E, 0x60, 0x12);  // the board fixes the base
    EXPECT_EQ(readPair(*board, 0x4E, 0x60), 0x0C);

    // The write is a request: the EC's firmware carries it out after the
    // handshake, two ticks of 100 µs (and half of one) later.
    EXPECT_EQ(readPair(*board, 0x0C40, 0x2A), 0x02);
    writePair(*board, 0x0C40, 0x2A, 0x03);
    EXPECT_EQ(board->selectedChip(), 0u);
    EXPECT_EQ(readPair(*board, 0x0C40, 0x2A), 0x02);
    writePair(*board, 0x0C40, 0x2B, 0x01);
    for (const u8 expected : {0x01, 0x01, 0x00}) {
        board->advance(100'000);
        EXPECT_EQ(readPair(*board, 0x0C40, 0x2B), expected);
    }
    EXPECT_EQ(board->selectedChip(), 1u);
    EXPECT_EQ(windowTop(*board), 0xB1);
    EXPECT_EQ(readPair(*board, 0x0C40, 0x2A), 0x03);
}

// What the EC's firmware does not do for a program that skips the
// handshake or does not give it time: the chip stays.
TEST(DualBiosBoardEc, SwitchesOnlyAfterAHandshakeGivenItsTime) {
    struct Case {
        const char* name;
        bool handshakeFirst;   // the handshake before the chip-select write, not after
        bool handshake;
        unsigned polls;        // reads of register 0x2B
        vq::u64 waitNs;        // before each
        unsigned expectedChip;
    };
    const Case cases[] = {
        {"no handshake, however long the wait", false, false, 10, 100'000, 0},
        {"the handshake before the request", true, true, 10, 100'000, 0},
        {"polls without waiting: 100 of them, the bit still set", false, true, 100, 0, 0},
        {"polls 100 µs apart", false, true, 4, 100'000, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto board = markedBoard("dual-bios-ec");
        if (c.handshakeFirst) writePair(*board, 0x0A00, 0x2B, 0x01);
        writePair(*board, 0x0A00, 0x2A, 0x03);
        if (c.handshake && !c.handshakeFirst) writePair(*board, 0x0A00, 0x2B, 0x01);
        u8 last = 0xFF;
        for (unsigned i = 0; i < c.polls; ++i) {
            board->advance(c.waitNs);
            last = readPair(*board, 0x0A00, 0x2B);
        }
        EXPECT_EQ(board->selectedChip(), c.expectedChip);
        EXPECT_EQ(windowTop(*board), c.expectedChip == 0 ? 0xA0 : 0xB1);
        if (c.handshake && !c.handshakeFirst) {
            EXPECT_EQ(last, c.expectedChip == 1 ? 0x00 : 0x01);
        }
    }
}

TEST(DualBiosBoardEc, AnEcThatNeverAnswersNeitherClearsTheHandshakeNorSwitches) {
    auto board = markedBoard("dual-bios-ec", {{"embeddedController", {{"handshakePolls", "never"}}}});
    writePair(*board, 0x0A00, 0x2A, 0x03);
    writePair(*board, 0x0A00, 0x2B, 0x01);
    for (int i = 0; i < 1000; ++i) ASSERT_EQ(readPair(*board, 0x0A00, 0x2B), 0x01);
    EXPECT_EQ(readPair(*board, 0x0A00, 0x2A), 0x02);
    EXPECT_EQ(board->selectedChip(), 0u);
    EXPECT_EQ(windowTop(*board), 0xA0);
}

TEST(DualBiosBoardConfig, RefusesRegistersTheBoardCannotHave) {
    struct Case {
        const char* name;
        const char* preset;
        Json changes;
        const char* key;
    };
    const std::vector<Case> cases = {
        {"a dual-BIOS register with one chip", "default", {{"superIo", {{"dualBios", true}}}}, "superIo.dualBios"},
        {"two dual-BIOS registers", "dual-bios-ec", {{"superIo", {{"dualBios", true}}}}, "embeddedController.dualBios"},
        {"handshake polls that are no number", "dual-bios-ec", {{"embeddedController", {{"handshakePolls", "soon"}}}},
         "embeddedController.handshakePolls"},
        {"the EC on port 0", "dual-bios-ec", {{"embeddedController", {{"basePort", 0}}}}, "embeddedController.basePort"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        vsim::BoardImage image = vtest::presetImage(c.preset);
        image.config.update(c.changes, true);
        try {
            vtest::boardFrom(image);
            ADD_FAILURE() << "accepted";
        } catch (const vsim::ConfigError& e) {
            EXPECT_NE(std::string(e.what()).find(c.key), std::string::npos) << e.what();
        }
    }
}

}  // namespace
