// Keeping the setup variable: the name helpers, then the save and the
// restore against the board's variable service, with the flash's store
// replaced between them as programming a new BIOS replaces it.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "fuzz/variable_inputs.hpp"
#include "service/setup_variable.hpp"
#include "service/setup_variable_names.hpp"
#include "tests/service_setup_variable_fixtures.hpp"
#include "tests/support/program_body.hpp"

namespace {

using vkit::Bytes;
using vq::u8;
using namespace vtest;

// The name is encoded as little-endian UTF-16 and zero-padded to `bytes`, and characters that do
// not fit are dropped. For example, wide(u"Lang", 10) gives 8 name bytes and a 2-byte zero.
Bytes wide(std::u16string_view name, std::size_t bytes = 80) {
    Bytes out(bytes, 0);
    for (std::size_t i = 0; i < name.size() && 2 * i + 1 < bytes; ++i) vq::put16(out, 2 * i, name[i]);
    return out;
}

// The narrow buffer is pre-filled with 0xCC, so any byte the narrowing leaves unwritten stays
// visible. Each check starts from a fresh FlashState.
bool listed(std::u16string_view name) {
    vq::FlashState state;
    std::array<u8, 40> narrow{};
    narrow.fill(0xCC);
    vq::narrowName(narrow, wide(name), 40);
    return vq::isListedVariable(state, narrow);
}

TEST(SetupVariableNames, OnlyTheLowBytesOfTheExactNameAreListed) {
    EXPECT_TRUE(listed(u"AMITSESetup"));
    // Here the low bytes are 0x41, 0x4D, 0x4D and 0x49, which spell the same letters as the plain
    // name.
    EXPECT_TRUE(listed(u"\u0141\u4D4D\u0149TSESetup")) << "high bytes are dropped";
    EXPECT_FALSE(listed(u"amitsesetup"));
    EXPECT_FALSE(listed(u"AMITSESetu"));
    EXPECT_FALSE(listed(u"AMITSESetup2"));
    EXPECT_FALSE(listed(u""));
    // Forty characters fill the narrow name without a zero; the comparison stays inside it.
    EXPECT_FALSE(listed(u"AMITSESetupAMITSESetupAMITSESetupAMITSES"));
}

TEST(SetupVariableNames, CopiesStopAtTheZeroOrTheLimitAndEndInsideTheirBuffers) {
    std::array<u8, 40> narrow{};
    narrow.fill(0xCC);
    // "Boot" narrows to four letters and one zero. Byte 5 keeping 0xCC shows that the copy stops
    // right after the terminator.
    vq::narrowName(narrow, wide(u"Boot"), 40);
    EXPECT_EQ(std::string(narrow.begin(), narrow.begin() + 5), std::string("Boot\0", 5));
    EXPECT_EQ(narrow[5], 0xCC);

    Bytes destination(80, 0xCC);
    // Four characters take 8 bytes and the zero takes 2 more, so byte 10 must still hold the fill.
    vq::copyWideName(destination, wide(u"Lang"), 40);
    EXPECT_EQ(Bytes(destination.begin(), destination.begin() + 10), wide(u"Lang", 10));
    EXPECT_EQ(destination[10], 0xCC);

    const std::u16string forty(40, u'x');
    Bytes full(80, 0xCC);
    // The 82-byte source holds 40 characters and then a zero pair. With a limit of 40, only the 80
    // character bytes reach the 80-byte destination, and nothing is written past it.
    vq::copyWideName(full, wide(forty, 82), 40);
    EXPECT_EQ(full, wide(forty)) << "forty characters and no zero after them";

    // An empty buffer counts as blank, and a single set byte at the last of 80 is enough to make a
    // buffer not blank.
    EXPECT_TRUE(vq::isBlank(Bytes(80, 0)));
    EXPECT_TRUE(vq::isBlank({}));
    Bytes lastSet(80, 0);
    lastSet[79] = 1;
    EXPECT_FALSE(vq::isBlank(lastSet));
}

// ---------------------------------------------------------------- save and restore on the board

vkit::VariableStore storeOf(std::vector<vkit::Variable> setupVariables) {
    vkit::VariableStore store;
    // The setup variables always sit between Setup and BootOrder, so an enumeration reaches them
    // third, after two names it must pass over.
    store.variables = {variable(u"Timeout", {5, 0}, vkit::globalVariableVendor), variable(u"Setup", Bytes(0x40, 0x21))};
    store.variables.insert(store.variables.end(), setupVariables.begin(), setupVariables.end());
    store.variables.push_back(variable(u"BootOrder", {0, 0}, vkit::globalVariableVendor));
    return store;
}

Bytes pattern(std::size_t size, u8 seed) {
    Bytes bytes(size);
    // Each value is seed plus 7 times the index, kept to 8 bits. Seed 0x10 gives 0x10, 0x17, 0x1E
    // and so on, so patterns with different seeds differ at every position.
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<u8>(seed + i * 7);
    return bytes;
}

// The result keeps back's size. For example, joined(user500, 80, new600) is 600 bytes, with 0 to
// 79 from user500 and the rest from new600.
Bytes joined(const Bytes& front, std::size_t count, const Bytes& back) {
    Bytes out = back;
    std::copy_n(front.begin(), count, out.begin());
    return out;
}

struct Preserved {
    std::unique_ptr<vsim::VirtualBoard> board;
    u8 saved = 0;
    std::vector<std::string> requests;
};

// Saves on a board whose flash holds `before`, puts `after` into the flash
// (the new BIOS), restores.
Preserved preserve(const vkit::VariableStore& before, const vkit::VariableStore& after, const vsim::Json& service = {},
             const vsim::Json& heap = {}) {
    vsim::BoardImage image = storeBoardImage(before, service);
    if (!heap.is_null()) image.config["faults"]["heap"] = heap;
    Preserved run;
    run.board = vsim::boardFromImage(image);
    vsim::VirtualBoard& board = *run.board;
    // The order matters: save while the flash holds `before`, swap chip 0's bytes for the new
    // store, then restore. Only that restore can write onto the new BIOS's variable.
    vtest::runBody(board, [&](vq::Program& p) {
        p.state.smiPort = variablePort;
        vq::saveSetupVariable(p);
        // The flag is read before the restore runs, so it shows what the save alone recorded.
        run.saved = p.state.variableSaved;
        board.chips()[0].bytes = storeChip(after);
        vq::restoreSetupVariable(p);
    });
    run.requests = variableRequests(board);
    return run;
}

// The seeds and sizes differ, so a carried byte and a new byte can always be told apart.
const Bytes user500 = pattern(500, 0x10);
const Bytes new500 = pattern(500, 0x80);
const Bytes new600 = pattern(600, 0x90);

struct RestoreCase {
    const char* name;
    Bytes saved;
    Bytes fresh;
    Bytes expected;
};

class SetupVariableRestore : public testing::TestWithParam<RestoreCase> {};

TEST_P(SetupVariableRestore, WritesBackWhatWasSavedOverTheNewBiossVariable) {
    const RestoreCase& c = GetParam();
    const vkit::VariableStore after = storeOf({variable(u"AMITSESetup", c.fresh)});
    const Preserved run = preserve(storeOf({variable(u"AMITSESetup", c.saved)}), after);
    EXPECT_EQ(run.saved, 1);
    // The enumeration stops at the listed name. The save's get and the restore's get of the new
    // variable follow, and then one set writes the result.
    EXPECT_EQ(run.requests, (std::vector<std::string>{"next-name Timeout = 0", "next-name Setup = 0",
                                                      "next-name AMITSESetup = 0", "get AMITSESetup = 0",
                                                      "get AMITSESetup = 0", "set AMITSESetup = 0"}));
    EXPECT_EQ(shownData(*run.board, "AMITSESetup"), c.expected);
    // Every other variable holds what the new BIOS gave it.
    vsim::VirtualBoard& board = *run.board;
    // A second board built from `after` alone gives the reference for every variable other than
    // the setup one.
    const auto fresh = storeBoard(after);
    auto others = [](std::vector<ShownVariable> all) {
        std::erase_if(all, [](const ShownVariable& v) { return v.name == "AMITSESetup"; });
        return all;
    };
    EXPECT_EQ(others(shownVariables(board)), others(shownVariables(*fresh)));
    EXPECT_TRUE(board.faults().empty());
    // The six buffers and the saved copy are all given back.
    EXPECT_EQ(board.log().ofKind("free").size(), 7u);
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, SetupVariableRestore,
    testing::Values(RestoreCase{"SameSizeCarriesAll", user500, new500, user500},
                    RestoreCase{"OtherSizeCarriesTheFirst80Bytes", user500, new600, joined(user500, 80, new600)},
                    RestoreCase{"AShortSavedVariableCarriesOnlyItsOwnBytes", pattern(40, 0x10), new600,
                                joined(pattern(40, 0x10), 40, new600)},
                    RestoreCase{"ABiggerNewVariableKeepsItsTail", pattern(8192, 0x33), new600,
                                joined(pattern(8192, 0x33), 80, new600)}),
    [](const testing::TestParamInfo<RestoreCase>& info) { return std::string(info.param.name); });

struct SkipCase {
    const char* name;
    std::vector<vkit::Variable> before;
    vsim::Json service;
    vsim::Json heap;
    u8 saved;
    std::vector<std::string> requests;
};

class SetupVariableKeptAsTheNewBiosHasIt : public testing::TestWithParam<SkipCase> {};

TEST_P(SetupVariableKeptAsTheNewBiosHasIt, WhenNothingMayBeWrittenBack) {
    const SkipCase& c = GetParam();
    // Whatever goes wrong, the flash afterwards must show the new BIOS's 500 bytes unchanged.
    const Preserved run = preserve(storeOf(c.before), storeOf({variable(u"AMITSESetup", new500)}), c.service, c.heap);
    EXPECT_EQ(run.saved, c.saved);
    EXPECT_EQ(run.requests, c.requests);
    EXPECT_EQ(shownData(*run.board, "AMITSESetup"), new500);
    EXPECT_TRUE(run.board->faults().empty());
}

// The first 80 bytes are zero and byte 80 is set, so the head counts as blank while the whole
// variable is not. In that case the save reports 1, yet the restore sends no request.
Bytes blankHead() {
    Bytes bytes(500, 0);
    bytes[80] = 1;
    return bytes;
}

// A complete walk passes all three other names and ends on a failing status after BootOrder. A
// walk that finds the listed variable stops after three names.
const std::vector<std::string> enumerationToTheEnd = {"next-name Timeout = 0", "next-name Setup = 0",
                                                      "next-name BootOrder = 0", "next-name = 14"};
const std::vector<std::string> untilFound = {"next-name Timeout = 0", "next-name Setup = 0", "next-name AMITSESetup = 0"};

std::vector<std::string> plus(std::vector<std::string> list, std::initializer_list<std::string> more) {
    list.insert(list.end(), more);
    return list;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SetupVariableKeptAsTheNewBiosHasIt,
    testing::Values(
        SkipCase{"NoListedVariable", {}, {}, {}, 0, enumerationToTheEnd},
        SkipCase{"OnlyInOtherLetterCase", {variable(u"AmiTseSetup", user500)}, {}, {}, 0,
                 {"next-name Timeout = 0", "next-name Setup = 0", "next-name AmiTseSetup = 0",
                  "next-name BootOrder = 0", "next-name = 14"}},
        SkipCase{"BlankFirst80Bytes", {variable(u"AMITSESetup", blankHead())}, {}, {}, 1,
                 plus(untilFound, {"get AMITSESetup = 0"})},
        SkipCase{"GetFailsInTheSave", {variable(u"AMITSESetup", user500)}, {{"faults", {{"getFailsFrom", 1}}}}, {}, 0,
                 plus(untilFound, {"get = 7"})},
        SkipCase{"GetFailsInTheRestore", {variable(u"AMITSESetup", user500)}, {{"faults", {{"getFailsFrom", 2}}}}, {}, 1,
                 plus(untilFound, {"get AMITSESetup = 0", "get = 7"})},
        SkipCase{"EnumerationFails", {variable(u"AMITSESetup", user500)}, {{"faults", {{"nextNameFailsFrom", 2}}}}, {}, 0,
                 {"next-name Timeout = 0", "next-name = 7"}},
        SkipCase{"NoVariableService", {variable(u"AMITSESetup", user500)}, {{"present", false}}, {}, 0, {}},
        SkipCase{"NoHeapForTheBuffers", {variable(u"AMITSESetup", user500)}, {}, {{"failFrom", 3}}, 0, {}},
        SkipCase{"NoHeapForTheSavedCopy", {variable(u"AMITSESetup", user500)}, {}, {{"failFrom", 7}}, 1,
                 plus(untilFound, {"get AMITSESetup = 0"})}),
    [](const testing::TestParamInfo<SkipCase>& info) { return std::string(info.param.name); });

// What the store holds already is not written again: a set would append a
// copy of the same value and change the flash for nothing.
TEST(SetupVariableRestore, AValueTheStoreAlreadyHoldsIsNotWrittenAgain) {
    struct Case {
        const char* name;
        Bytes fresh;  // the new BIOS's variable
    };
    // Each case leaves the same 80 leading bytes, so the restore would write nothing new. The chip
    // then equals the `after` image byte for byte, and seven blocks are still freed.
    for (const Case& c : {Case{"the same value", user500}, Case{"another size, the carried bytes the same",
                                                               joined(user500, 80, new600)}}) {
        SCOPED_TRACE(c.name);
        const vkit::VariableStore after = storeOf({variable(u"AMITSESetup", c.fresh)});
        const Preserved run = preserve(storeOf({variable(u"AMITSESetup", user500)}), after);
        EXPECT_EQ(run.saved, 1);
        EXPECT_EQ(run.requests, plus(untilFound, {"get AMITSESetup = 0", "get AMITSESetup = 0"}));
        EXPECT_TRUE(run.board->chips()[0].bytes == storeChip(after));
        EXPECT_EQ(run.board->log().ofKind("free").size(), 7u);
    }
}

// A firmware that never answers "no more names" (new names for ever, or the
// same one again) gets no more calls than a store can have names, and the
// update goes on with the new BIOS's variable as it is.
TEST(SetupVariableSave, AnEnumerationThatNeverEndsIsAFailedOne) {
    struct Case {
        const char* mode;
        std::size_t nextNames;  // the calls before the program gives up
    };
    // In "fresh" mode the program gives up after 4096 names. In "same" mode the second identical
    // answer ends the walk.
    for (const Case& c : {Case{"fresh", 4096}, Case{"same", 2}}) {
        SCOPED_TRACE(c.mode);
        const Preserved run = preserve(storeOf({variable(u"AMITSESetup", user500)}), storeOf({variable(u"AMITSESetup", new500)}),
                                       {{"faults", {{"endlessNames", c.mode}}}});
        EXPECT_EQ(run.saved, 0);
        EXPECT_EQ(run.requests.size(), c.nextNames);
        EXPECT_TRUE(std::all_of(run.requests.begin(), run.requests.end(),
                                [](const std::string& r) { return r.starts_with("next-name ") && r.ends_with(" = 0"); }));
        EXPECT_EQ(shownData(*run.board, "AMITSESetup"), new500);
        // Six frees and not seven, because a save that fails in the enumeration never allocates
        // the saved copy.
        EXPECT_EQ(run.board->log().ofKind("free").size(), 6u) << "the buffers are given back";
        EXPECT_TRUE(run.board->faults().empty());
    }
}

TEST(SetupVariableSave, AcceptsANameWhoseLowBytesSpellTheListedOne) {
    // The first character has a non-zero high byte, so the save matches the name by its low bytes
    // only. The restore then writes into the variable of exactly that name.
    const std::u16string name = u"\u0141MITSESetup";
    const Bytes user = pattern(300, 0x44);
    vkit::VariableStore before = storeOf({variable(name, user)});
    const Preserved run = preserve(before, storeOf({variable(name, pattern(300, 0x55))}));
    EXPECT_EQ(run.saved, 1);
    EXPECT_EQ(shownData(*run.board, "?MITSESetup"), user);
}

TEST(SetupVariableSave, HandsTheFirmwareAlignedBlocks) {
    const Preserved run = preserve(storeOf({variable(u"AMITSESetup", user500)}), storeOf({variable(u"AMITSESetup", new500)}));
    const auto requests = run.board->log().ofKind("variable-request");
    ASSERT_FALSE(requests.empty());
    for (const vsim::Json* e : requests) {
        // The block and parameter addresses are checked against a 16-byte alignment. In the smi
        // entries below, ebx must be zero.
        EXPECT_EQ(std::stoul((*e)["block"].get<std::string>(), nullptr, 16) % 16, 0u);
        EXPECT_EQ(std::stoul((*e)["parameters"].get<std::string>(), nullptr, 16) % 16, 0u);
        EXPECT_FALSE(e->contains("protocolFault"));
    }
    for (const vsim::Json* e : run.board->log().ofKind("smi")) EXPECT_EQ((*e)["ebx"], "0x00000000");
}

// A firmware that answers a get with success and a size beyond the data
// buffer cannot have put the variable into it: nothing is kept from it.
TEST(SetupVariableSave, ASizeBeyondTheDataBufferIsAFailedGet) {
    // The script holds a name record followed by one answer for each get. Each answer gives a
    // little-endian 4-byte size and at most 8192 fill bytes, and a final zero closes the script.
    const auto script = [](vq::u32 firstSize, vq::u32 secondSize) {
        Bytes input{0, 11};
        for (const char c : std::string("AMITSESetup")) input.insert(input.end(), {static_cast<u8>(c), 0});
        input.insert(input.end(), 16, 0x5A);
        // The new BIOS's contents differ from the saved ones, so a restore that gets them writes back.
        for (const auto& [size, fill] : {std::pair{firstSize, u8{0x66}}, std::pair{secondSize, u8{0x77}}}) {
            input.insert(input.end(), {0, 7, 0, 0, 0});
            for (int i = 0; i < 4; ++i) input.push_back(static_cast<u8>(size >> (8 * i)));
            input.insert(input.end(), std::min<vq::u32>(size, 8192), fill);
        }
        input.push_back(0);
        return input;
    };
    struct Case {
        vq::u32 first;
        vq::u32 second;
        std::vector<u8> calls;
    };
    // In the first case a size of 8193 fails the save's get, so no restore follows. In the second,
    // 0x10000 fails the restore's get, so no set is sent. In the third, 8192 is accepted and the
    // set, subfunction 3, is sent.
    for (const Case& c : {Case{8193, 100, {2, 1}}, Case{100, 0x10000, {2, 1, 1}}, Case{100, 8192, {2, 1, 1, 3}}}) {
        const Bytes input = script(c.first, c.second);
        vfuzz::FirmwareAnswers answers(input);
        const auto board = vfuzz::answeringBoard(answers);
        vtest::runBody(*board, [](vq::Program& p) {
            p.state.smiPort = variablePort;
            vq::saveSetupVariable(p);
            vq::restoreSetupVariable(p);
        });
        EXPECT_EQ(answers.subfunctions, c.calls) << c.first << " then " << c.second;
        EXPECT_TRUE(board->faults().empty());
    }
}

}  // namespace
