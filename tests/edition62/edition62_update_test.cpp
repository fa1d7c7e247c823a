// Whole runs of edition 0.62 where it differs from 0.65 beyond the screen:
// chips selected through the Super I/O register alone, read afresh for every
// question and switched without a handshake; saving through the request
// block even where the firmware offers a region table.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "kit/update_images.hpp"
#include "tests/support/board_fixture.hpp"
#include "tests/support/carried_items.hpp"
#include "tests/support/image_file.hpp"
#include "tests/support/screen_golden.hpp"

namespace {

using vq::u8;
using vsim::Json;
using vsim::Outcome;

unsigned hexValue(const Json& text) { return static_cast<unsigned>(std::stoul(text.get<std::string>(), nullptr, 16)); }

struct SuperIoTraffic {
    std::vector<unsigned> registerWrites;  // values written to register 0xEF
    unsigned registerReads = 0;            // reads of register 0xEF
    unsigned entryKeys = 0;                // 0x87 0x01 0x55 0x55 sent to the index port
    unsigned ecAccesses = 0;               // any access to the EC's configuration pair
};

SuperIoTraffic superIoTraffic(vsim::VirtualBoard& board) {
    SuperIoTraffic t;
    unsigned index = 0;
    std::vector<unsigned> lastIndexWrites;
    for (const Json& e : board.log().entries()) {
        if (e["kind"] != "port-write" && e["kind"] != "port-read") continue;
        const unsigned port = hexValue(e["port"]);
        if (port == 0x4E || port == 0x4F) ++t.ecAccesses;
        if (e["kind"] == "port-write" && port == 0x2E) {
            index = hexValue(e["value"]);
            lastIndexWrites.push_back(index);
            const std::size_t n = lastIndexWrites.size();
            if (n >= 4 && lastIndexWrites[n - 4] == 0x87 && lastIndexWrites[n - 3] == 0x01 &&
                lastIndexWrites[n - 2] == 0x55 && lastIndexWrites[n - 1] == 0x55)
                ++t.entryKeys;
        } else if (port == 0x2F && index == 0xEF) {
            if (e["kind"] == "port-write")
                t.registerWrites.push_back(hexValue(e["value"]));
            else
                ++t.registerReads;
        }
    }
    return t;
}

bool firmwareAskedAboutDualBios(vsim::VirtualBoard& board) {
    for (const Json* e : board.log().ofKind("flash-request"))
        if ((*e)["request"] == "dual-bios-query") return true;
    return false;
}

std::vector<std::string> rows(vsim::VirtualBoard& board, int from, int to) {
    std::vector<std::string> out;
    for (int r = from; r <= to; ++r) out.push_back(vtest::rowOf(board, r));
    return out;
}

// Chip 1 selected at the start and a newer image: MAIN goes into chip 1,
// register 0xEF is written with bit 0 cleared, BACKUP goes into chip 0, and
// bit 0 is set again.
TEST(Edition62DualBios, WithChip1SelectedMainIsChip1AndBackupChip0ThroughTheSuperIoAlone) {
    vsim::BoardImage made = vtest::presetImage("dual-bios-sio");
    made.config["selectedChip"] = 1;
    auto board = vtest::boardFrom(made);
    const std::vector<u8> before = board->chips()[1].bytes;
    const vkit::Bytes image = vkit::updateImage(before, {});
    const vtest::ImageFile file(image);
    const auto result = vtest::runProgram(*board, {file.name(), "/NR"});

    EXPECT_EQ(rows(*board, 1, 8),
              (std::vector<std::string>{"  TESSARIN SPI Flash BIOS Update Utility v0.62", "   Flash Type   : W25Q128JV",
                                        "   Loading BIOS image : " + file.name(), "   Prepare to program MAIN BIOS ....",
                                        "   Verifying BIOS(KB) :      16384", "   Prepare to program BACKUP BIOS ....",
                                        "   Verifying BIOS(KB) :      16384",
                                        "   *** SPI Flash BIOS Update is Completed ***"}))
        << vtest::screenOf(*board);
    EXPECT_TRUE(vtest::endedWith(*board, result, {Outcome::exit, 0, 9, 0, 0x0607}));
    EXPECT_EQ(board->selectedChip(), 1u);

    const SuperIoTraffic t = superIoTraffic(*board);
    EXPECT_EQ(t.registerWrites, (std::vector<unsigned>{0x02, 0x03}));
    // Nothing is remembered: every read of the register comes after an entry key of its own.
    EXPECT_GT(t.registerReads, 3u);
    EXPECT_EQ(t.entryKeys, t.registerReads);
    EXPECT_EQ(t.ecAccesses, 0u);
    EXPECT_FALSE(firmwareAskedAboutDualBios(*board));

    // MAIN (chip 1) holds the update with the user's setup written back; BACKUP (chip 0) the image as programmed.
    EXPECT_TRUE(vtest::holdsUpdate(board->chips()[1].bytes, image, before));
    const std::vector<u8> programmed = vtest::withBoardData(image, before);
    const std::vector<u8>& backup = board->chips()[0].bytes;
    EXPECT_TRUE(std::equal(backup.end() - 0x800000, backup.end(), programmed.end() - 0x800000));
    EXPECT_TRUE(board->faults().empty());
}

// The BACKUP decision asks whether the second chip is ready only for an
// image of a higher revision: an image of the same revision costs one read of
// register 0xEF (which chip is selected), a newer one the question, the
// question again before the switch, the switch, the check that it took and
// the switch back.
TEST(Edition62DualBios, TheSecondChipIsAskedAboutOnlyForAHigherRevision) {
    struct Case {
        const char* name;
        int revisionStep;  // the image's revision against the flash's
        unsigned registerReads;
        bool backup;
    };
    for (const Case& c : {Case{"same revision", 0, 1, false}, Case{"higher revision", 1, 6, true}}) {
        SCOPED_TRACE(c.name);
        auto board = vtest::presetBoard("dual-bios-sio");
        const std::vector<u8> before = board->chips()[0].bytes;
        const std::size_t record = *vkit::findRecord(before);
        const auto revision = static_cast<vq::u16>(before[record + 192] | before[record + 193] << 8);
        const vtest::ImageFile file(vkit::updateImage(before, {.biosRevision = static_cast<vq::u16>(revision + c.revisionStep)}));
        const auto result = vtest::runProgram(*board, {file.name(), "/NR"});
        EXPECT_EQ(result.exitCode, 0) << vtest::screenOf(*board);
        EXPECT_EQ(vtest::screenOf(*board).find("BACKUP") != std::string::npos, c.backup);
        const SuperIoTraffic t = superIoTraffic(*board);
        EXPECT_EQ(t.registerReads, c.registerReads);
        EXPECT_EQ(t.entryKeys, t.registerReads);
    }
}

// A single-BIOS board is asked through the Super I/O too, and the firmware
// is never asked which chip method the board has.
TEST(Edition62DualBios, ASingleBiosUpdateAsksTheSuperIoOnlyAndProgramsMainAlone) {
    auto board = vtest::presetBoard();
    const std::vector<u8> before = board->chips()[0].bytes;
    const vkit::Bytes image = vkit::updateImage(before, {});
    const vtest::ImageFile file(image);
    const auto result = vtest::runProgram(*board, {file.name(), "/NR"});
    EXPECT_EQ(result.exitCode, 0) << vtest::screenOf(*board);
    const SuperIoTraffic t = superIoTraffic(*board);
    EXPECT_GE(t.entryKeys, 1u);
    EXPECT_EQ(t.entryKeys, t.registerReads);
    EXPECT_TRUE(t.registerWrites.empty());
    EXPECT_FALSE(firmwareAskedAboutDualBios(*board));
    EXPECT_EQ(vtest::screenOf(*board).find("BACKUP"), std::string::npos);
}

// The region table does not exist in this edition: /S reads the flash through
// the request block, and no block command is ever sent.
TEST(Edition62Save, SavesThroughTheRequestBlockEvenWhereTheFirmwareOffersTheRegionTable) {
    auto board = vtest::presetBoard("block-table");
    const std::filesystem::path target = std::filesystem::path(testing::TempDir()) / "velquard62-save.rom";
    std::filesystem::remove(target);
    const auto result = vtest::runProgram(*board, {target.string(), "/S"});
    EXPECT_TRUE(vtest::endedWith(*board, result, {Outcome::exit, 0, 6, 0, 0x0607})) << vtest::screenOf(*board);
    std::ifstream in(target, std::ios::binary);
    const std::vector<u8> saved{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    EXPECT_TRUE(saved == board->chips()[0].bytes);
    EXPECT_TRUE(board->log().ofKind("block-command").empty());
    bool read = false;
    for (const Json* e : board->log().ofKind("flash-request")) read = read || (*e)["request"] == "read";
    EXPECT_TRUE(read);
}

}  // namespace
