// The fault matrix: one update of a board to its next release, run under
// every fault the virtual board can raise, on the default board, a dual-BIOS
// board and the block-table board. Every cell is held to the promise
// (tests/support/update_promise.hpp) and to the way it is known to end;
// docs/fault-matrix.md keeps the table of outcomes.
//
// The sweeps over every request or allocation of a run take a spread sample
// of the points unless VELQUARD_FAULT_SWEEP=all (scripts/fault-matrix-sweep.sh).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "image/gbe_region.hpp"
#include "kit/update_images.hpp"
#include "sim/variable_store.hpp"
#include "tests/programmer_fixture.hpp"
#include "tests/support/carried_items.hpp"
#include "tests/support/image_file.hpp"
#include "tests/support/update_promise.hpp"
#include "tests/support/update_run.hpp"
#include "tests/update_fixture.hpp"

namespace {

using namespace vtest;
using vsim::Json;

// What the run without faults made of each kind: the sweeps go one past it.
vq::u64 cleanCount(const Update& u, const std::string& counter) { return u.clean->counters().at(counter); }
vq::u64 cleanAllocations(const Update& u) { return u.clean->log().ofKind("allocate").size(); }

// Made once per board and test process: every cell starts from it.
const Update& theUpdate(const std::string& preset) {
    static std::map<std::string, std::unique_ptr<Update>> made;
    std::unique_ptr<Update>& slot = made[preset];
    if (slot) return *slot;
    std::unique_ptr<Update> u = makeUpdate(preset);
    // The MAIN chip holds the update with the user's setup kept; a BACKUP
    // chip the image with the MAIN chip's carried data.
    if (!holdsUpdate(u->after[0], u->image, u->before[0]) ||
        !std::all_of(u->after.begin() + 1, u->after.end(), [&](const std::vector<u8>& c) { return c == u->expected; }))
        throw std::runtime_error("the update without faults left another flash on " + preset);
    slot = std::move(u);
    return *slot;
}

Json flashFault(const std::string& key, Json value) { return {{"flashService", {{"faults", {{key, std::move(value)}}}}}}; }
Json fileFault(const std::string& key, Json value) { return {{"faults", {{"files", {{key, std::move(value)}}}}}}; }
Json variableFault(const std::string& key, Json value) {
    return {{"variableService", {{"faults", {{key, std::move(value)}}}}}};
}

Json blockFault(const std::string& key, unsigned chip, u32 offset, std::optional<int> failures) {
    Json entry = {{"chip", chip}, {"offset", offset}};
    if (failures) entry["failures"] = *failures;
    return flashFault(key, Json::array({entry}));
}

// Where the setup variable's write-back appends its new copy: the free
// space of the store the update programs.
u32 whereTheSetWrites(const Update& u) {
    const auto store = vsim::findVariableStore(u.expected);
    if (!store) throw std::runtime_error("the image holds no variable store");
    return static_cast<u32>(store->freeSpace);
}

u32 gbeRegion(const Update& u) {
    const auto gbe = vq::findGbeRegion(u.before[0]);
    if (!gbe) throw std::runtime_error("the flash has no GbE region");
    return static_cast<u32>(gbe->offset);
}

enum class Setup { kept, lost };

struct Cell {
    std::string name;
    std::function<Json(const Update&)> patch;
    Verdict expected;
    std::string message = {};   // part of the failure message a failing run shows
    Setup setup = Setup::kept;  // whether a completed run keeps the user's setup variable
    bool save = false;          // the save job (/S) instead of the update
    // What a completed run leaves, where it is not what a run without faults leaves.
    std::function<ChipBytes(const Update&)> leaves = nullptr;
};

// A completed run is held to what a run without faults leaves; one that
// loses the user's setup to the image's own setup variable, with every other
// byte outside the store as such a run leaves it.
Promise promiseFor(const Update& u, Setup setup) {
    if (setup == Setup::kept) return {u.before, chipsEqual(u.after)};
    return {u.before, [&u](const ChipBytes& after) {
                for (std::size_t chip = 0; chip < after.size(); ++chip)
                    if (auto holds = holdsWithSetupKept(after[chip], u.expected, u.expected); !holds)
                        return testing::AssertionFailure() << "chip " << chip << ": " << holds.message();
                return testing::AssertionSuccess();
            }};
}

const char* notVerified = "!!! Verify failed:";

// Erase and programming failures of one changed block of code for 1 to 4
// attempts and for ever, on the MAIN chip and on a dual-BIOS board's BACKUP
// chip; stuck bits against and with the image.
std::vector<Cell> blockCells(bool dual) {
    std::vector<Cell> out;
    out.push_back({"NoFault", [](const Update&) { return Json::object(); }, Verdict::updated});
    const std::pair<std::string, std::optional<int>> attempts[] = {
        {"1", 1}, {"2", 2}, {"3", 3}, {"4", 4}, {"Always", std::nullopt}};
    std::vector<unsigned> chips{0};
    if (dual) chips.push_back(1);
    for (const unsigned chip : chips)
        for (const auto& [times, failures] : attempts)
            for (const std::string key : {"eraseFails", "programFails"}) {
                const std::string what = key == "eraseFails" ? "Erase" : "Program";
                // The engine's read-back rewrites a block that differs, at most
                // three times, and does not read the last rewrite back.
                const bool survives = failures && *failures <= 2;
                out.push_back({(chip == 1 ? "Backup" : "") + what + "Fails" + times,
                               [=](const Update& u) { return blockFault(key, chip, changedCodeBlock(u), failures); },
                               survives ? Verdict::updated : Verdict::reported, survives ? "" : notVerified});
            }
    out.push_back({"StuckBitAgainstTheImage",
                   [](const Update& u) {
                       u32 at = changedCodeBlock(u);
                       while ((u.image[at] & 1) != 0) ++at;
                       return flashFault("stuckBits", Json::array({{{"offset", at}, {"mask", 1}, {"value", 1}}}));
                   },
                   Verdict::reported, notVerified});
    out.push_back({"StuckBitWithTheImage",
                   [](const Update& u) {
                       const u32 at = changedCodeBlock(u);
                       return flashFault("stuckBits", Json::array({{{"offset", at}, {"mask", 0xFF}, {"value", u.image[at]}}}));
                   },
                   Verdict::updated});
    // A bit the setup variable's new copy needs cleared, in free space the
    // update leaves erased: the engine verifies, the write-back fails.
    out.push_back({"StuckBitWhereTheSetupVariableIsWritten",
                   [](const Update& u) {
                       return flashFault("stuckBits", Json::array({{{"offset", whereTheSetWrites(u)}, {"mask", 1}, {"value", 1}}}));
                   },
                   Verdict::updated, "", Setup::lost});
    return out;
}

// Read-back corruption, once and always. The update reads the part below the
// BIOS through the service and carries the GbE region from it; a changed
// block is read back when it is verified (through the service on the
// block-table board, from the window otherwise).
std::vector<Cell> readCells(bool regions, bool dual) {
    const auto badRead = [](std::function<u32(const Update&)> where, u32 length, std::optional<int> reads) {
        return [=](const Update& u) {
            Json entry = {{"offset", where(u)}, {"length", length}};
            if (reads) entry["reads"] = *reads;
            return flashFault("badReads", Json::array({entry}));
        };
    };
    const auto codeByte = [](const Update& u) { return changedCodeBlock(u) + 0x10; };
    // A chip that answers every read of its MAC address wrongly cannot be
    // told from one that holds those bytes: the MAIN chip reads as equal to
    // the image and keeps its MAC, a BACKUP chip is given the MAC as read.
    const auto macAsRead = [dual](const Update& u) {
        ChipBytes chips = u.after;
        if (dual)
            for (u32 i = 0; i < 6; ++i) chips[1][gbeRegion(u) + i] ^= 0xFF;
        return chips;
    };
    return {
        {"BadReadOfTheMacOnce", badRead(gbeRegion, 6, 1), Verdict::updated},
        {"BadReadOfTheMacAlways", badRead(gbeRegion, 6, std::nullopt), Verdict::updated, "", Setup::kept, false, macAsRead},
        {"BadReadOfTheDescriptorOnce", badRead([](const Update&) { return 0u; }, 0x1000, 1), Verdict::updated},
        {"BadReadOfAChangedBlockOnce", badRead(codeByte, 16, 1), Verdict::updated},
        {"BadReadOfAChangedBlockAlways", badRead(codeByte, 1, std::nullopt),
         regions ? Verdict::reported : Verdict::updated, regions ? notVerified : ""},
    };
}

std::vector<Cell> imageFileCells() {
    std::vector<Cell> out;
    out.push_back({"ImageOpenFails", [](const Update&) { return fileFault("openFails", true); }, Verdict::refused,
                   "!!! Not able to Read BIOS File Successfully !!!"});
    for (const u32 bytes : {0u, 0x1000u, flashBytes - 1})
        out.push_back({"ImageReadsShort" + std::to_string(bytes),
                       [bytes](const Update&) { return fileFault("shortReadBytes", bytes); }, Verdict::refused,
                       "!!! Not able to Read BIOS File Successfully !!!"});
    return out;
}

// The variable service: the update goes on without it, and the setup
// variable keeps what the new BIOS ships.
std::vector<Cell> variableCells() {
    const std::pair<std::string, Json> faults[] = {
        {"Absent", {{"variableService", {{"present", false}}}}},
        {"EnumerationFails", variableFault("nextNameFailsFrom", 1)},
        {"SaveGetFails", variableFault("getFailsFrom", 1)},
        {"RestoreGetFails", variableFault("getFailsFrom", 2)},
        {"SetFails", variableFault("setFailsFrom", 1)},
        {"StoreFull", variableFault("storeFull", true)},
    };
    std::vector<Cell> out;
    for (const auto& [name, patch] : faults)
        out.push_back({"VariableService" + name, [patch](const Update&) { return patch; }, Verdict::updated, "",
                       Setup::lost});
    return out;
}

// The save job under file faults: reported, never taken for a saved flash,
// and the flash only read.
std::vector<Cell> saveCells() {
    const std::pair<std::string, Json> faults[] = {
        {"OpenFails", fileFault("openFails", true)},
        {"WritesShort", fileFault("shortWriteBytes", 4096)},
        {"WritesOneByteShort", fileFault("shortWriteBytes", flashBytes - 1)},
        {"DiskFull", fileFault("diskFullBytes", 0)},
        {"DiskFullHalfway", fileFault("diskFullBytes", flashBytes / 2)},
    };
    std::vector<Cell> out;
    for (const auto& [name, patch] : faults)
        out.push_back({"Save" + name, [patch](const Update&) { return patch; }, Verdict::refused,
                       "!!! Not able to save BIOS file successfully !!!", Setup::kept, true});
    return out;
}

const char* presets[] = {"default", "dual-bios-ec", "block-table"};

std::string boardName(const std::string& preset) {
    if (preset == "default") return "DefaultBoard";
    if (preset == "block-table") return "BlockTableBoard";
    return "DualBiosBoard";
}

struct Family {
    std::string preset;
    std::string name;
    std::vector<Cell> cells;
};

void PrintTo(const Family& f, std::ostream* out) { *out << f.preset << " " << f.name; }

std::vector<Family> families() {
    std::vector<Family> out;
    for (const std::string preset : presets) {
        out.push_back({preset, "FlashBlocks", blockCells(preset.rfind("dual", 0) == 0)});
        out.push_back({preset, "Reads", readCells(preset == "block-table", preset.rfind("dual", 0) == 0)});
        out.push_back({preset, "ImageFile", imageFileCells()});
        out.push_back({preset, "VariableService", variableCells()});
        out.push_back({preset, "SaveFile", saveCells()});
    }
    return out;
}

class FaultMatrix : public testing::TestWithParam<Family> {};

TEST_P(FaultMatrix, EveryCellKeepsThePromise) {
    const Update& u = theUpdate(GetParam().preset);
    for (const Cell& cell : GetParam().cells) {
        SCOPED_TRACE(cell.name);
        UpdateRun run = cell.save ? runWith(u, cell.patch(u), {"SAVED.ROM", "/S"}) : runUpdate(u, cell.patch(u));
        Verdict verdict{};
        const Promise promise = cell.leaves ? Promise{u.before, chipsEqual(cell.leaves(u))} : promiseFor(u, cell.setup);
        const testing::AssertionResult kept = keepsThePromise(*run.board, run.result, promise, verdict);
        EXPECT_TRUE(kept);
        if (!kept) continue;
        EXPECT_STREQ(verdictName(verdict), verdictName(cell.expected)) << screenOf(*run.board);
        const std::string message = failureMessage(*run.board);
        if (!cell.message.empty()) {
            EXPECT_NE(message.find(cell.message), std::string::npos) << screenOf(*run.board);
        }
        std::cout << boardName(GetParam().preset) << " " << cell.name << ": " << verdictName(verdict)
                  << (message.empty() ? "" : ": " + message) << "\n";
    }
}

INSTANTIATE_TEST_SUITE_P(Cells, FaultMatrix, testing::ValuesIn(families()),
                         [](const testing::TestParamInfo<Family>& info) {
                             return boardName(info.param.preset) + "_" + info.param.name;
                         });

// Sweeps over every point of a run. In CI a spread sample of the points:
// the first two, the last two and every quarter of the run between them.
std::vector<vq::u64> sweepPoints(vq::u64 last) {
    std::vector<vq::u64> points;
    const char* every = std::getenv("VELQUARD_FAULT_SWEEP");
    const bool all = every != nullptr && std::string(every) == "all";
    constexpr vq::u64 ends = 2;
    constexpr vq::u64 spread = 4;
    const vq::u64 step = std::max<vq::u64>(1, last / spread);
    for (vq::u64 n = 1; n <= last; ++n)
        if (all || n <= ends || n + ends > last || n % step == 0) points.push_back(n);
    return points;
}

struct Sweep {
    std::string preset;
    std::string name;
    std::function<vq::u64(const Update&)> last;  // one past the run's last request of that kind
    std::function<Json(vq::u64)> patch;
};

void PrintTo(const Sweep& s, std::ostream* out) { *out << s.preset << " " << s.name; }

std::vector<Sweep> sweeps() {
    std::vector<Sweep> out;
    for (const std::string preset : presets) {
        out.push_back({preset, "FlashServiceSilentFrom", [](const Update& u) { return cleanCount(u, "flashRequests") + 1; },
                       [](vq::u64 n) { return flashFault("silentFrom", n); }});
        out.push_back({preset, "HeapFailsFrom", [](const Update& u) { return cleanAllocations(u) + 1; },
                       [](vq::u64 n) { return Json{{"faults", {{"heap", {{"failFrom", n}}}}}}; }});
        out.push_back({preset, "VariableEnumerationFailsFrom", [](const Update& u) { return cleanCount(u, "variableNextNames") + 1; },
                       [](vq::u64 n) { return variableFault("nextNameFailsFrom", n); }});
    }
    out.push_back({"block-table", "BlockTableSilentFrom", [](const Update& u) { return cleanCount(u, "blockCommands") + 1; },
                   [](vq::u64 n) { return Json{{"blockTable", {{"faults", {{"silentFrom", n}}}}}}; }});
    return out;
}

class FaultMatrixSweep : public testing::TestWithParam<Sweep> {};

TEST_P(FaultMatrixSweep, EveryPointKeepsThePromise) {
    const Sweep& sweep = GetParam();
    const Update& u = theUpdate(sweep.preset);
    const vq::u64 last = sweep.last(u);
    ASSERT_GT(last, 1u);
    std::map<std::string, std::vector<vq::u64>> tally;
    for (const vq::u64 n : sweepPoints(last)) {
        UpdateRun run = runUpdate(u, sweep.patch(n));
        Verdict verdict{};
        // A completed run keeps the user's setup, unless the fault kept the
        // utility from reading or writing it back.
        std::string key;
        if (keepsThePromise(*run.board, run.result, promiseFor(u, Setup::kept), verdict)) {
            key = verdictName(verdict);
        } else {
            ASSERT_TRUE(keepsThePromise(*run.board, run.result, promiseFor(u, Setup::lost), verdict))
                << sweep.name << " = " << n;
            ASSERT_EQ(verdict, Verdict::updated) << sweep.name << " = " << n;
            key = "updated, the setup variable as the new BIOS ships it";
        }
        if (verdict != Verdict::updated) key += ": " + failureMessage(*run.board);
        tally[key].push_back(n);
    }
    std::cout << boardName(sweep.preset) << " " << sweep.name << ", points 1.." << last << ":\n";
    for (const auto& [key, points] : tally) {
        std::cout << "  " << key << " (" << points.size() << "):";
        for (const vq::u64 n : points) std::cout << " " << n;
        std::cout << "\n";
    }
    // Past the run's last request nothing fails, so that point updates.
    ASSERT_EQ(tally.count("updated"), 1u);
    EXPECT_EQ(tally["updated"].back(), last);
}

INSTANTIATE_TEST_SUITE_P(Sweeps, FaultMatrixSweep, testing::ValuesIn(sweeps()),
                         [](const testing::TestParamInfo<Sweep>& info) {
                             return boardName(info.param.preset) + "_" + info.param.name;
                         });

}  // namespace
