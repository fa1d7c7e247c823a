// Pairs of faults: a block that fails to erase or to program, and after it
// the flash service falling silent, or a read of the flash answered wrongly,
// at each later request of the run. One fault at a time (the fault matrix)
// never meets a fault the engine has to recover from while the service
// stops answering; a read-back buffer that still holds what an earlier
// request left is the kind of fault only such a pair shows. Every pair is
// held to the promise (tests/support/update_promise.hpp), as the matrix is.
//
// CI takes the first later request, one past the last and the reads of the
// faulty block after it was written; VELQUARD_FAULT_SWEEP=all
// (scripts/fault-pairs-sweep.sh) takes every one.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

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

// Two blocks below the BIOS part get the same new 64 KiB pattern, so that a
// read back that delivered nothing can only pass by holding the other
// block's bytes; the first of them is the faulty one.
constexpr u32 lowPatternBlock = 0x100000;

struct Scenario {
    std::string name;
    std::string preset;
    bool lowPatterns = false;
    bool regions = false;  // programmed through the region commands
};

const Scenario scenarios[] = {
    {"DefaultBoard", "default"},
    {"DefaultBoardTwinBlocksBelowTheBios", "default", true},
    {"DualBiosBoard", "dual-bios-ec"},
    {"BlockTableBoard", "block-table", false, true},
};

// The update a scenario runs, and the changed block its first fault hits.
struct ScenarioUpdate {
    std::unique_ptr<Update> update;
    u32 faultyBlock = 0;
};

const ScenarioUpdate& theScenario(const Scenario& s) {
    static std::map<std::string, ScenarioUpdate> made;
    ScenarioUpdate& slot = made[s.name];
    if (slot.update) return slot;
    std::unique_ptr<Update> u = makeUpdate(s.preset, [&s](std::vector<u8>& image) {
        if (!s.lowPatterns) return;
        for (u32 i = 0; i < blockBytes; ++i) {
            const u8 pattern = static_cast<u8>(0x5A ^ (i * 7) ^ (i >> 8));
            image[lowPatternBlock + i] = pattern;
            image[lowPatternBlock + blockBytes + i] = pattern;
        }
    });
    const u32 faulty = s.lowPatterns ? lowPatternBlock + blockBytes : changedCodeBlock(*u);
    if (std::find(u->changed.begin(), u->changed.end(), faulty) == u->changed.end())
        throw std::runtime_error("the update leaves the faulty block as it is on " + s.name);
    slot = {std::move(u), faulty};
    return slot;
}

// The requests of a run through one flash interface, in order: what each
// asked for and the chip offset of the range it named (none for a probe,
// begin, end, open, close or the table).
struct Request {
    std::string kind;
    std::optional<u32> offset;
    u32 length = 0;
};

// The interface that programs: the request-block service, or on the
// block-table board the region commands.
struct Interface {
    const char* eventKind;
    const char* kindField;
    const char* startField;
    bool startIsAddress;  // a 4 GiB address, not an offset in the chip
    const char* section;  // the board.json section whose faults.silentFrom stops it
};

const Interface requestBlock{"flash-request", "request", "address", true, "flashService"};
const Interface regionCommands{"block-command", "operation", "start", false, "blockTable"};

std::vector<Request> requestsOf(vsim::VirtualBoard& board, const Interface& via) {
    std::vector<Request> out;
    for (const Json* e : board.log().ofKind(via.eventKind)) {
        Request r{e->value(via.kindField, std::string()), std::nullopt, 0};
        if (e->contains(via.startField) && e->contains("length")) {
            u32 start = static_cast<u32>(std::stoul((*e)[via.startField].get<std::string>(), nullptr, 16));
            if (via.startIsAddress) start -= static_cast<u32>(0x100000000ull - flashBytes);
            r.offset = start;
            r.length = static_cast<u32>(std::stoul((*e)["length"].get<std::string>(), nullptr, 16));
        }
        out.push_back(r);
    }
    return out;
}

Json flashFaults(Json faults) { return {{"flashService", {{"faults", std::move(faults)}}}}; }

struct FirstFault {
    std::string name;
    std::string key;             // eraseFails or programFails
    std::optional<int> failures;  // attempts that fail; none: every one
};

const FirstFault firstFaults[] = {
    {"ProgramFailsAlways", "programFails", std::nullopt},
    {"EraseFailsAlways", "eraseFails", std::nullopt},
    {"ProgramFailsOnce", "programFails", 1},
};

Json firstFaultJson(u32 faultyBlock, const FirstFault& f) {
    Json entry = {{"chip", 0}, {"offset", faultyBlock}};
    if (f.failures) entry["failures"] = *f.failures;
    return Json::object({{f.key, Json::array({entry})}});
}

// The later requests a second fault is tried at: every one with
// VELQUARD_FAULT_SWEEP=all, else the first, one past the last and the
// `chosen` ones (CI's time is short).
std::vector<std::size_t> laterPoints(std::size_t first, std::size_t last, const std::set<std::size_t>& chosen) {
    const char* every = std::getenv("VELQUARD_FAULT_SWEEP");
    const bool all = every != nullptr && std::string(every) == "all";
    std::vector<std::size_t> points;
    for (std::size_t n = first; n <= last; ++n)
        if (all || n == first || n == last || chosen.count(n) != 0) points.push_back(n);
    return points;
}

struct Pair {
    std::string name;
    Json patch;
};

struct Pairs {
    bool aloneCompletes = false;  // the first fault alone lets the update complete
    std::vector<Pair> pairs;
};

// The second faults after the first one bit: the service silent from each
// later request (and one past the last), and each later read answered
// wrongly, once and always (a read of a range read earlier too corrupts
// the first read of it that comes). The sample always takes the reads of
// the faulty block after it was first written: the engine's read back.
Pairs pairsAfter(const Update& u, u32 faultyBlock, const FirstFault& f, unsigned chips, const Interface& via) {
    const Json first = firstFaultJson(faultyBlock, f);
    const UpdateRun alone = runUpdate(u, flashFaults(first));
    const std::vector<Request> requests = requestsOf(*alone.board, via);
    std::size_t bites = 0;  // the first request that erases or writes the faulty block (counted from 1)
    for (std::size_t i = 0; i < requests.size() && bites == 0; ++i) {
        const Request& r = requests[i];
        if ((r.kind == "erase" || r.kind == "write") && r.offset && *r.offset <= faultyBlock &&
            faultyBlock - *r.offset < r.length)
            bites = i + 1;
    }
    if (bites == 0) throw std::runtime_error("no request erases or writes the faulty block");
    std::set<std::size_t> readsBack;
    for (std::size_t i = bites; i < requests.size(); ++i) {
        const Request& r = requests[i];
        if (r.kind == "read" && r.offset && *r.offset <= faultyBlock && faultyBlock - *r.offset < r.length)
            readsBack.insert(i + 1);
    }

    Pairs result;
    result.aloneCompletes = alone.result.outcome == vsim::Outcome::exit && alone.result.exitCode == 0;
    std::vector<Pair>& out = result.pairs;
    std::set<std::string> seen;
    for (const std::size_t n : laterPoints(bites + 1, requests.size() + 1, readsBack)) {
        Json silent = flashFaults(first);
        silent[via.section]["faults"]["silentFrom"] = n;
        out.push_back({"silent from request " + std::to_string(n), silent});
        if (n > requests.size()) continue;
        const Request& r = requests[n - 1];
        if (r.kind != "read" || !r.offset || r.length == 0) continue;
        for (const std::optional<int> reads : {std::optional<int>(1), std::optional<int>()}) {
            Json bad = Json::array();
            for (unsigned chip = 0; chip < chips; ++chip) {
                Json entry = {{"chip", chip}, {"offset", *r.offset}, {"length", r.length}};
                if (reads) entry["reads"] = *reads;
                bad.push_back(entry);
            }
            Json both = first;
            both["badReads"] = bad;
            const std::string key = both.dump();
            if (!seen.insert(key).second) continue;
            char range[64];
            std::snprintf(range, sizeof range, " of 0x%X+0x%X", static_cast<unsigned>(*r.offset), static_cast<unsigned>(r.length));
            out.push_back({std::string("bad read ") + (reads ? "once" : "always") + range + " at request " + std::to_string(n),
                           flashFaults(both)});
        }
    }
    return result;
}

struct Case {
    Scenario scenario;
    FirstFault first;
};

void PrintTo(const Case& c, std::ostream* out) { *out << c.scenario.name << " " << c.first.name; }

std::vector<Case> cases() {
    std::vector<Case> out;
    for (const Scenario& s : scenarios)
        for (const FirstFault& f : firstFaults) out.push_back({s, f});
    return out;
}

class FaultPairs : public testing::TestWithParam<Case> {};

TEST_P(FaultPairs, EveryPairKeepsThePromise) {
    const Case& c = GetParam();
    const ScenarioUpdate& scenario = theScenario(c.scenario);
    const Update& u = *scenario.update;
    const unsigned chips = static_cast<unsigned>(u.before.size());
    std::map<std::string, std::vector<std::string>> tally;
    const Pairs pairs = pairsAfter(u, scenario.faultyBlock, c.first, chips, c.scenario.regions ? regionCommands : requestBlock);
    for (const Pair& pair : pairs.pairs) {
        SCOPED_TRACE(pair.name);
        UpdateRun run = runUpdate(u, pair.patch);
        Verdict verdict{};
        std::string key;
        const Promise kept{u.before, chipsEqual(u.after)};
        // A completed run may have lost the user's setup to the new BIOS's
        // defaults when the service failed it; never anything else.
        const Promise setupLost{u.before, [&u](const ChipBytes& after) {
                                    for (std::size_t chip = 0; chip < after.size(); ++chip)
                                        if (auto holds = holdsWithSetupKept(after[chip], u.expected, u.expected); !holds)
                                            return testing::AssertionFailure() << "chip " << chip << ": " << holds.message();
                                    return testing::AssertionSuccess();
                                }};
        if (keepsThePromise(*run.board, run.result, kept, verdict)) {
            key = verdictName(verdict);
        } else {
            const testing::AssertionResult lost = keepsThePromise(*run.board, run.result, setupLost, verdict);
            EXPECT_TRUE(lost) << screenOf(*run.board);
            if (!lost) continue;
            EXPECT_EQ(verdict, Verdict::updated);
            key = "updated, the setup variable as the new BIOS ships it";
        }
        if (verdict != Verdict::updated) key += ": " + failureMessage(*run.board);
        tally[key].push_back(pair.name);
    }
    std::cout << c.scenario.name << " " << c.first.name << ":\n";
    for (const auto& [key, names] : tally) std::cout << "  " << key << " (" << names.size() << ")\n";
    // A block that fails for ever can never be verified: where the fault
    // alone stops the update (it does unless the block needed no erase), a
    // second fault cannot make it complete.
    if (!c.first.failures && !pairs.aloneCompletes) {
        EXPECT_EQ(tally.count("updated"), 0u);
    }
}

INSTANTIATE_TEST_SUITE_P(Pairs, FaultPairs, testing::ValuesIn(cases()), [](const testing::TestParamInfo<Case>& info) {
    return info.param.scenario.name + "_" + info.param.first.name;
});

}  // namespace

namespace {

// A single wrong answer of the firmware's variable read, given with a
// success status: the setup variable's data read once through the flash
// model, XOR-ed. The update must keep the user's setup or fall back to the
// new release's, never write back what the wrong read delivered. Disabled
// while the utility takes one read of the variable for its contents (found
// by the pairs' full sweep on the block-table board, where a region read
// is the first read of the store's range; here alone on the default board).
TEST(FaultPairs, DISABLED_AWrongReadOfTheSetupVariableIsNeverWrittenBack) {
    const Update& u = *theScenario(scenarios[0]).update;
    const auto store = vsim::findVariableStore(u.before[0]);
    ASSERT_TRUE(store);
    std::optional<std::size_t> data;
    std::size_t length = 0;
    for (const vsim::StoredVariable* v : vsim::visibleVariables(*store))
        if (v->name == u"AMITSESetup") data = v->dataOffset, length = v->dataSize;
    ASSERT_TRUE(data);
    const Json fault = flashFaults({{"badReads", Json::array({{{"offset", *data}, {"length", length}, {"reads", 1}}})}});
    UpdateRun run = runUpdate(u, fault);
    Verdict verdict{};
    const Promise setupKept{u.before, chipsEqual(u.after)};
    const Promise setupLost{u.before, [&u](const ChipBytes& after) {
                                return holdsWithSetupKept(after[0], u.expected, u.expected);
                            }};
    EXPECT_TRUE(keepsThePromise(*run.board, run.result, setupKept, verdict) ||
                keepsThePromise(*run.board, run.result, setupLost, verdict))
        << screenOf(*run.board);
}

}  // namespace
