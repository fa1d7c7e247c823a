// The chip sequence on dual-BIOS boards: MAIN on the chip selected at the
// start, BACKUP on the other one when the image's revision is higher, the
// switch back, and what is reported when a switch or the BACKUP fails.
#include <gtest/gtest.h>

#include "image/bdr_search.hpp"
#include "kit/default_board.hpp"
#include "platform/acpi_tables.hpp"
#include "programmer/program_chips.hpp"
#include "kit/update_images.hpp"
#include "tests/support/carried_items.hpp"
#include "tests/programmer_fixture.hpp"
#include "tests/support/image_file.hpp"

namespace {

using namespace vtest;
using vsim::Json;

constexpr vq::u8 superIoMethod = 0xFF;
// The progress row after the verify pass over the whole 16 MiB.
const std::string verifiedRow = "   Verifying BIOS(KB) :          16384";

// A newer BIOS for the board: another version, the given revision and method.
std::vector<u8> newImage(vq::u16 revision, vq::u8 method) {
    vkit::BoardParts parts = vkit::defaultBoardParts();
    parts.bdr.versionTag = "R02b";
    parts.bdr.biosRevision = revision;
    parts.bdr.dualBiosMethod = method;
    return vkit::buildFlash(vkit::defaultBoard(parts));
}

struct ChipsRun {
    std::unique_ptr<vsim::VirtualBoard> board;
    std::vector<std::vector<u8>> before;  // each chip before the run
    std::vector<u8> image;
    vq::ChipsOutcome outcome = vq::ChipsOutcome::failed;
};

// programChips as the main sequence reaches it: the service open, the ROM's
// record found (unless `romRecord` is false), the image loaded, ACPI located.
ChipsRun runChips(const std::string& preset, const Json& patch, std::vector<u8> image, bool romRecord = true) {
    ChipsRun run;
    run.board = boardWith(patch, preset);
    for (const vsim::Chip& chip : run.board->chips()) run.before.push_back(chip.bytes);
    run.image = std::move(image);
    runBody(*run.board, [&](vq::Program& program) {
        openService(program);
        if (romRecord) vq::findRomBdr(program);
        loadImage(program, run.image);
        vq::acpiLocate(program);
        program.state.row = 1;
        run.outcome = vq::programChips(program);
    });
    EXPECT_TRUE(run.board->faults().empty());
    return run;
}

std::vector<unsigned> chipSelects(vsim::VirtualBoard& board) {
    std::vector<unsigned> chips;
    for (const vsim::Json* e : board.log().ofKind("chip-select")) chips.push_back((*e)["chip"]);
    return chips;
}

// The virtual time of the first flash request after the first switch.
vq::u64 firstRequestAfterSwitch(vsim::VirtualBoard& board, vq::u64& switchedAt) {
    bool switched = false;
    for (const Json& e : board.log().entries()) {
        if (e["kind"] == "chip-select" && !switched) {
            switched = true;
            switchedAt = e["t"];
        } else if (switched && e["kind"] == "flash-request") {
            return e["t"];
        }
    }
    return 0;
}

TEST(ProgrammerDualBios, ANewerImageGoesToBothChipsAndTheStartChipIsSelectedAgain) {
    struct Case {
        const char* name;
        const char* preset;
        vq::u8 method;
    };
    for (const Case& c : {Case{"Super I/O, named by the records", "dual-bios-sio", superIoMethod},
                          Case{"EC, named by the firmware", "dual-bios-ec", 0}}) {
        SCOPED_TRACE(c.name);
        ChipsRun run = runChips(c.preset, Json::object(), newImage(2, c.method));
        EXPECT_EQ(run.outcome, vq::ChipsOutcome::verified);
        EXPECT_TRUE(run.board->chips()[0].bytes == run.image);
        EXPECT_TRUE(run.board->chips()[1].bytes == run.image);
        EXPECT_EQ(chipSelects(*run.board), (std::vector<unsigned>{1, 0}));
        EXPECT_EQ(run.board->selectedChip(), 0u);
        EXPECT_EQ(rowOf(*run.board, 2), "   Prepare to program MAIN BIOS ....");
        EXPECT_EQ(rowOf(*run.board, 3), verifiedRow);
        EXPECT_EQ(rowOf(*run.board, 4), "   Prepare to program BACKUP BIOS ....");
        EXPECT_EQ(rowOf(*run.board, 5), verifiedRow);
        EXPECT_EQ(rowOf(*run.board, 6), "");
        // 800 ms pass between the switch and the first request to the other chip.
        vq::u64 switchedAt = 0;
        const vq::u64 next = firstRequestAfterSwitch(*run.board, switchedAt);
        EXPECT_GE(next - switchedAt, 800'000'000u);
    }
}

TEST(ProgrammerDualBios, WithChip1SelectedAtTheStartChip1IsMainAndChip0Backup) {
    // The block with the record cannot be programmed on chip 0: the failure
    // shows which chip was BACKUP.
    std::vector<u8> image = newImage(2, superIoMethod);
    const u32 recordBlock = static_cast<u32>(recordOffsetIn(image)) & ~(blockBytes - 1);
    const Json patch = {{"selectedChip", 1},
                        {"flashService", {{"faults", {{"programFails", {{{"chip", 0}, {"offset", recordBlock}}}}}}}}};
    ChipsRun run = runChips("dual-bios-sio", patch, std::move(image));
    EXPECT_EQ(run.outcome, vq::ChipsOutcome::failed);
    EXPECT_TRUE(run.board->chips()[1].bytes == run.image);
    EXPECT_FALSE(run.board->chips()[0].bytes == run.image);
    EXPECT_EQ(chipSelects(*run.board), (std::vector<unsigned>{0, 1}));
    EXPECT_EQ(run.board->selectedChip(), 1u);
    EXPECT_EQ(rowOf(*run.board, 2), "   Prepare to program MAIN BIOS ....");
    EXPECT_EQ(rowOf(*run.board, 4), "   Prepare to program BACKUP BIOS ....");
    // The engine's own failure report stands below the BACKUP row.
    EXPECT_EQ(rowOf(*run.board, 5).substr(0, 22), "   Verifying BIOS(KB) ");
    EXPECT_EQ(rowOf(*run.board, 6).substr(0, 23), "   !!! Verify failed: 1");
}

TEST(ProgrammerDualBios, OnlyMainIsProgrammedWhenTheBackupIsNotWanted) {
    struct Case {
        const char* name;
        const char* preset;
        vq::u16 revision;
        vq::u8 method;
        bool romRecord = true;
        Json patch = Json::object();
    };
    // The firmware's answer 0xFF names the Super I/O where the flash's record names no dual BIOS.
    const Json superIoAnswer = {{"flashService", {{"dualBiosAnswer", 0xFF}}}};
    const std::vector<Case> cases = {
        {"equal revisions", "dual-bios-sio", 1, superIoMethod},
        {"a lower revision", "dual-bios-sio", 0, superIoMethod},
        {"no record in the flash to compare with", "dual-bios-sio", 2, superIoMethod, false},
        {"the image names no dual BIOS", "dual-bios-sio", 2, 0},
        {"a second chip that is not ready", "dual-chip", 2, superIoMethod, true, superIoAnswer},
        {"a single-BIOS Super I/O", "default", 2, superIoMethod, true, superIoAnswer},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ChipsRun run = runChips(c.preset, c.patch, newImage(c.revision, c.method), c.romRecord);
        EXPECT_EQ(run.outcome, vq::ChipsOutcome::verified);
        EXPECT_TRUE(run.board->chips()[0].bytes == run.image);
        if (run.board->chips().size() > 1) {
            EXPECT_TRUE(run.board->chips()[1].bytes == run.before[1]);
            EXPECT_FALSE(run.board->chips()[1].changed);
        }
        EXPECT_TRUE(chipSelects(*run.board).empty());
        EXPECT_EQ(rowOf(*run.board, 4), "");
    }
}

TEST(ProgrammerDualBios, ASwitchThatDoesNotTakeLeavesTheBackupAloneAndMainStanding) {
    struct Case {
        const char* name;
        const char* preset;
        Json patch;
        vq::u8 method;
        unsigned selectedAtEnd;
    };
    const std::vector<Case> cases = {
        {"an EC that never answers", "dual-bios-ec", {{"embeddedController", {{"handshakePolls", "never"}}}}, 0, 0},
        // Nothing answers at 0x2E/0x2F: the register reads 0xFF, a second chip
        // "ready" with chip 1 "selected", and the switch to chip 0 never shows.
        {"a board without a Super I/O", "no-super-io", {{"flashService", {{"dualBiosAnswer", 0xFF}}}}, superIoMethod, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ChipsRun run = runChips(c.preset, c.patch, newImage(2, c.method));
        EXPECT_EQ(run.outcome, vq::ChipsOutcome::verified);
        EXPECT_TRUE(run.board->chips()[0].bytes == run.image);
        if (run.board->chips().size() > 1) {
            EXPECT_FALSE(run.board->chips()[1].changed);
        }
        EXPECT_EQ(run.board->selectedChip(), c.selectedAtEnd);
        EXPECT_EQ(rowOf(*run.board, 4), "   !! BACKUP BIOS not programmed: the other BIOS chip could not be selected !!");
        EXPECT_EQ(rowOf(*run.board, 5), "");
    }
}

}  // namespace

namespace {

// Row of the first line that reads `text`, or 0.
int rowWith(vsim::VirtualBoard& board, const std::string& text) {
    for (int row = 1; row < 25; ++row)
        if (vtest::rowOf(board, row) == text) return row;
    return 0;
}

TEST(ProgrammerDualBiosRun, AWholeUpdateProgramsAndVerifiesBothChipsByEitherMethod) {
    for (const char* preset : {"dual-bios-sio", "dual-bios-ec"}) {
        SCOPED_TRACE(preset);
        vsim::BoardImage made = vtest::presetImage(preset);
        const vkit::Bytes image = vkit::updateImage(made.chips[0], {});
        const vtest::ImageFile file(image);
        auto board = vtest::boardFrom(made);
        const vsim::RunResult result = vtest::runProgram(*board, {file.name()});
        EXPECT_NE(result.outcome, vsim::Outcome::exit);  // the power-cycling reset
        EXPECT_TRUE(board->faults().empty());

        const std::vector<u8>& chip0 = board->chips()[0].bytes;
        // The new image with the board's own data carried over from the MAIN chip.
        const std::vector<u8> expected = vtest::withBoardData(image, made.chips[0]);
        const auto biosPartOf = [&](const std::vector<u8>& bytes) {
            return std::vector<u8>(bytes.end() - biosBytes, bytes.end());
        };
        EXPECT_TRUE(vtest::holdsWithSetupKept(biosPartOf(chip0), biosPartOf(expected), biosPartOf(made.chips[0])));
        // The setup variable is written back into the MAIN chip only: the
        // BACKUP chip holds the image as programmed.
        EXPECT_TRUE(biosPartOf(board->chips()[1].bytes) == biosPartOf(expected));
        EXPECT_TRUE(std::equal(chip0.begin(), chip0.end() - biosBytes, board->chips()[1].bytes.begin()));
        EXPECT_EQ(board->selectedChip(), 0u);

        const int main = rowWith(*board, "   Prepare to program MAIN BIOS ....");
        ASSERT_NE(main, 0) << vtest::screenOf(*board);
        EXPECT_EQ(vtest::rowOf(*board, main + 1).substr(0, 23), "   Verifying BIOS(KB) :");
        EXPECT_EQ(vtest::rowOf(*board, main + 2), "   Prepare to program BACKUP BIOS ....");
        EXPECT_EQ(vtest::rowOf(*board, main + 3).substr(0, 23), "   Verifying BIOS(KB) :");
        EXPECT_EQ(vtest::rowOf(*board, main + 3), vtest::rowOf(*board, main + 1));
        EXPECT_EQ(vtest::rowOf(*board, main + 4), "   *** SPI Flash BIOS Update is Completed ***");
    }
}

}  // namespace
