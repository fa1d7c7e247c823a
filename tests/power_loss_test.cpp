// Power loss at every erase and write of an update. The board cuts the power
// right after the n-th erase or write of the flash service, or right after
// the n-th write of the variable service into its store (the setup variable
// written back); then the same update runs again on what the cut left, as a
// user would run it after a recovery boot. The cut run must end power-off
// with no board fault; the second run must keep the promise
// (tests/support/update_promise.hpp). A second run that completes is
// compared with a run that was never cut, to find carried data (MAC address,
// DMI, OEM data, the user's setup) that the cut lost for good.
//
// Every cut point is swept when VELQUARD_POWER_CUTS=all
// (scripts/power-loss-sweep.sh); otherwise a spread sample of them.
// docs/power-loss.md keeps the figures.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <iostream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "kit/update_images.hpp"
#include "sim/variable_store.hpp"
#include "tests/programmer_fixture.hpp"
#include "tests/support/carried_items.hpp"
#include "tests/support/image_file.hpp"
#include "tests/support/update_promise.hpp"
#include "tests/support/update_run.hpp"

namespace {

using namespace vtest;
using vsim::Json;

struct Cut {
    const char* service;  // the board.json section whose powerCutAfter is set
    vq::u64 after;
};

std::vector<Cut> cutPoints(vq::u64 flashChanges, vq::u64 storeWrites) {
    std::vector<Cut> all;
    for (vq::u64 n = 1; n <= flashChanges; ++n) all.push_back({"flashService", n});
    for (vq::u64 n = 1; n <= storeWrites; ++n) all.push_back({"variableService", n});
    const char* every = std::getenv("VELQUARD_POWER_CUTS");
    if (every != nullptr && std::string(every) == "all") return all;
    // The first and last operations of each service and an even spread between them.
    std::vector<Cut> sample;
    constexpr std::size_t spread = 5;
    for (std::size_t i = 0; i < all.size(); ++i) {
        const bool end = i == 0 || i + 1 == all.size() || all[i].service != all[i - 1].service ||
                         all[i].service != all[i + 1].service;
        if (end || i % ((all.size() + spread - 1) / spread) == 0) sample.push_back(all[i]);
    }
    return sample;
}

// The carried items of a flash, named in the order carriedRanges finds them.
std::vector<std::pair<std::string, ByteRange>> namedItems(const std::vector<u8>& flash) {
    const std::vector<ByteRange> ranges = carriedRanges(flash);
    const char* names[] = {"board data", "DMI", "OEM key area", "OEM key checksum", "OEM data", "GbE region (MAC)"};
    std::vector<std::pair<std::string, ByteRange>> items;
    for (std::size_t i = 0; i < ranges.size(); ++i)
        items.push_back({ranges.size() == std::size(names) ? names[i] : "item " + std::to_string(i), ranges[i]});
    return items;
}

std::optional<std::vector<u8>> setupVariable(const std::vector<u8>& flash) {
    const auto store = vsim::findVariableStore(flash);
    if (!store) return std::nullopt;
    for (const vsim::StoredVariable* v : vsim::visibleVariables(*store))
        if (v->name == u"AMITSESetup")
            return std::vector<u8>(flash.begin() + static_cast<long>(v->dataOffset),
                                   flash.begin() + static_cast<long>(v->dataOffset + v->dataSize));
    return std::nullopt;
}

// What a completed second run lost against a run that was never cut: the
// carried items and the setup variable of the chip it was started on.
std::vector<std::string> lostItems(const std::vector<u8>& chip, const std::vector<u8>& uncut) {
    std::vector<std::string> lost;
    for (const auto& [name, range] : namedItems(uncut))
        if (!std::equal(uncut.begin() + static_cast<long>(range.offset),
                        uncut.begin() + static_cast<long>(range.offset + range.length),
                        chip.begin() + static_cast<long>(range.offset)))
            lost.push_back(name);
    if (setupVariable(chip) != setupVariable(uncut)) lost.push_back("setup variable");
    return lost;
}

// What an update must leave when the MAIN chip (the one selected at the
// start) held `before`: the MAIN chip holds the image with the carried data
// and the setup variable of `before`, any other chip the image with the same
// carried data, or, when `other` is given, those bytes: the BACKUP chip is
// programmed only when the image's revision is above the MAIN chip's, which
// after a cut may already hold the new one.
std::function<testing::AssertionResult(const ChipBytes&)> updateOf(const std::vector<u8>& before, unsigned main,
                                                                   const std::vector<u8>& image,
                                                                   std::optional<ChipBytes> other = std::nullopt) {
    return [before, main, image, other](const ChipBytes& after) {
        const std::vector<u8> expected = withBoardData(image, before);
        for (unsigned chip = 0; chip < after.size(); ++chip) {
            const bool otherHolds = after[chip] == expected || (other && after[chip] == (*other)[chip]);
            const testing::AssertionResult holds =
                chip == main ? holdsUpdate(after[chip], image, before)
                             : (otherHolds ? testing::AssertionSuccess()
                                           : testing::AssertionFailure() << "the other chip is neither the image nor as it was");
            if (!holds) return testing::AssertionFailure() << "chip " << chip << ": " << holds.message();
        }
        return testing::AssertionSuccess();
    };
}

struct Tally {
    int points = 0;
    int recovered = 0;     // the second run completed with everything a run without a cut keeps
    int lostForGood = 0;   // it completed, but carried data or the setup are gone
    int backupOld = 0;     // it completed and left the BACKUP chip as the cut left it
    int notRecovered = 0;  // it ended with a failure message
    int recoveredWithIdentifier = 0;  // of those, recovered when the firmware kept the identifier
    int lostWithIdentifier = 0;       // completed then, but with data lost
    std::map<std::string, std::vector<std::string>> lost;  // item -> cut points
    std::map<std::string, std::vector<std::string>> erased;  // carried items the cut left off the flash
};

std::string describe(const Cut& cut, vsim::VirtualBoard& board) {
    std::ostringstream text;
    text << cut.service << " " << cut.after;
    if (std::string(cut.service) == "flashService") {
        const vsim::Json* last = nullptr;
        for (const vsim::Json* e : board.log().ofKind("flash-request"))
            if (e->value("request", "") == "erase" || e->value("request", "") == "write") last = e;
        if (last != nullptr) text << " (" << (*last)["request"].get<std::string>() << " " << (*last)["address"].get<std::string>() << ")";
    } else {
        const auto requests = board.log().ofKind("variable-request");
        if (!requests.empty() && requests.back()->contains("writes"))
            text << " (" << (*requests.back())["writes"].back()["what"].get<std::string>() << ")";
    }
    text << " chip " << board.selectedChip();
    return text.str();
}

class PowerLoss : public testing::TestWithParam<std::string> {};

TEST_P(PowerLoss, ASecondRunAfterEveryCutEndsCleanly) {
    const std::string preset = GetParam();
    const vsim::BoardImage made = presetImage(preset);
    const vkit::Bytes built = vkit::updateImage(made.chips[0], {});
    const std::vector<u8> image(built.begin(), built.end());
    const ImageFile file(image);

    auto uncut = boardFrom(made);
    const std::string identifier(reinterpret_cast<const char*>(uncut->biosSegment().data()) + 0xF500, 8);
    const vsim::RunResult uncutRun = runProgram(*uncut, {file.name(), "/NR"});
    ASSERT_EQ(uncutRun.outcome, vsim::Outcome::exit);
    ASSERT_EQ(uncutRun.exitCode, 0) << screenOf(*uncut);
    ASSERT_TRUE(updateOf(made.chips[0], 0, image)(chipBytes(*uncut)));
    const ChipBytes uncutChips = chipBytes(*uncut);
    const vq::u64 flashChanges = uncut->counters()["flashErases"] + uncut->counters()["flashWrites"];
    const vq::u64 storeWrites = uncut->counters()["variableStoreWrites"];
    ASSERT_GT(flashChanges, 2u);
    ASSERT_GT(storeWrites, 0u);

    Tally tally;
    for (const Cut& cut : cutPoints(flashChanges, storeWrites)) {
        ++tally.points;
        vsim::BoardImage cutBoard = made;
        cutBoard.config[cut.service]["faults"]["powerCutAfter"] = cut.after;
        auto first = boardFrom(cutBoard);
        const vsim::RunResult cutRun = runProgram(*first, {file.name(), "/NR"});
        const std::string where = describe(cut, *first);
        ASSERT_EQ(cutRun.outcome, vsim::Outcome::powerOff) << where << "\n" << screenOf(*first);
        ASSERT_TRUE(first->faults().empty()) << where << ": " << first->faults().front();
        ASSERT_EQ(first->log().ofKind("power-cut").size(), 1u) << where;

        // The carried data that no chip holds any more: gone for good,
        // whatever a later run does.
        std::string erased;
        const ChipBytes left = chipBytes(*first);
        for (const std::string& item : lostItems(left[0], uncutChips[0])) {
            const bool elsewhere = std::any_of(left.begin() + 1, left.end(), [&](const std::vector<u8>& chip) {
                const std::vector<std::string> missing = lostItems(chip, uncutChips[0]);
                return std::find(missing.begin(), missing.end(), item) == missing.end();
            });
            if (item == "setup variable" || elsewhere) continue;
            erased += (erased.empty() ? "" : ", ") + item;
            tally.erased[item].push_back(where);
        }

        // The second run, on the chips as the cut left them and the chip it left selected.
        vsim::BoardImage again = made;
        again.chips = chipBytes(*first);
        again.config["selectedChip"] = first->selectedChip();
        auto second = boardFrom(again);
        const unsigned main = first->selectedChip();
        const vsim::RunResult result = runProgram(*second, {file.name(), "/NR"});
        Verdict verdict{};
        // The second run is held to an update of what it found.
        ASSERT_TRUE(keepsThePromise(*second, result, {again.chips, updateOf(again.chips[main], main, image, again.chips)},
                                    verdict))
            << where;
        std::string outcome = verdictName(verdict);
        if (verdict == Verdict::updated) {
            // Recovered: the board holds what a run without the cut leaves, by what the firmware shows.
            const ChipBytes after = chipBytes(*second);
            if (updateOf(made.chips[0], main, image)(after)) {
                ++tally.recovered;
            } else {
                const std::vector<std::string> lost = lostItems(after[main], uncutChips[0]);
                if (!lost.empty()) ++tally.lostForGood;
                if (!lost.empty()) outcome += ", lost:";
                for (const std::string& item : lost) {
                    outcome += " " + item;
                    tally.lost[item].push_back(where);
                }
                // A BACKUP chip that the second run had no reason to program.
                for (unsigned chip = 0; chip < after.size(); ++chip)
                    if (chip != main && after[chip] == again.chips[chip] && after[chip] != uncutChips[chip]) {
                        ++tally.backupOld;
                        outcome += ", the BACKUP chip (" + std::to_string(chip) + ") left as the cut left it";
                    }
            }
        } else {
            ++tally.notRecovered;
            outcome += ": " + failureMessage(*second);
            // A firmware that still reports the board's identifier, as a
            // recovery firmware might, lets the image past the identity check.
            vsim::BoardImage recovery = again;
            recovery.config["biosId"] = identifier;
            auto third = boardFrom(recovery);
            const vsim::RunResult thirdResult = runProgram(*third, {file.name(), "/NR"});
            Verdict thirdVerdict{};
            ASSERT_TRUE(keepsThePromise(*third, thirdResult,
                                        {recovery.chips, updateOf(recovery.chips[main], main, image, recovery.chips)},
                                        thirdVerdict))
                << where << ", identifier kept";
            outcome += "; with the identifier kept: " + std::string(verdictName(thirdVerdict));
            if (thirdVerdict == Verdict::updated) {
                const bool whole = static_cast<bool>(updateOf(made.chips[0], main, image)(chipBytes(*third)));
                ++(whole ? tally.recoveredWithIdentifier : tally.lostWithIdentifier);
                if (!whole)
                    for (const std::string& item : lostItems(chipBytes(*third)[main], uncutChips[0])) outcome += ", lost " + item;
            } else {
                outcome += ": " + failureMessage(*third);
            }
        }
        std::cout << preset << " cut after " << where << (erased.empty() ? "" : ", no chip holds " + erased)
                  << ": second run " << outcome << "\n";
    }
    std::cout << preset << ": " << tally.points << " of " << flashChanges + storeWrites << " cut points ("
              << flashChanges << " flash erases and writes, " << storeWrites << " store writes); second run recovered "
              << tally.recovered << ", completed with data lost " << tally.lostForGood
              << " (of all completed runs, the BACKUP chip left as the cut left it " << tally.backupOld
              << "), ended with a message "
              << tally.notRecovered << " (with the identifier kept: recovered " << tally.recoveredWithIdentifier
              << ", completed with data lost " << tally.lostWithIdentifier << ")\n";
    for (const auto& [item, points] : tally.lost) std::cout << "  " << item << " lost after " << points.size() << " cut(s)\n";
    for (const auto& [item, points] : tally.erased)
        std::cout << "  " << item << " on no chip after " << points.size() << " cut(s)\n";
    RecordProperty("recovered", std::to_string(tally.recovered) + "/" + std::to_string(tally.points));
    // The cut after the last write into the store leaves the update done, so
    // a second run finds nothing to change: at least that point recovers.
    EXPECT_GT(tally.recovered, 0);
}

INSTANTIATE_TEST_SUITE_P(Boards, PowerLoss, testing::Values("default", "dual-bios-ec"),
                         [](const testing::TestParamInfo<std::string>& info) {
                             return info.param == "default" ? std::string("SingleChip") : std::string("DualBios");
                         });

}  // namespace
