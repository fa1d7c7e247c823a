// The board's variable service, driven by a bare client: variables served
// from the store in the selected chip's flash, sets written into that store
// as firmware writes them, the faults board.json switches on, and a real
// store from OVMF read as its firmware reads it.
#include <gtest/gtest.h>

#include <filesystem>

#include "tests/oracle_tools.hpp"
#include "tests/service_setup_variable_fixtures.hpp"

namespace {

using vkit::Bytes;
using vq::u8;
using namespace vtest;

// Status values the variable service writes back, compared directly with what the client calls
// return.
constexpr u8 success = 0;
constexpr u8 invalidParameter = 2;
constexpr u8 bufferTooSmall = 5;
constexpr u8 deviceError = 7;
constexpr u8 outOfResources = 9;
constexpr u8 notFound = 14;

// Takes v by value and returns the copy with only its header state replaced.
vkit::Variable withState(vkit::Variable v, u8 state) {
    v.state = state;
    return v;
}

// A store with every state a variable header can be in.
vkit::VariableStore mixedStore() {
    // Which copies are shown follows from the first test below: headers in state 0x3C and 0x7F are
    // hidden. A 0x3E header is shown only while no later copy of its name exists, so "Stranded" is
    // shown and the first "Moving" gives way to the last one.
    vkit::VariableStore store;
    store.variables = {
        variable(u"First", {1}),
        withState(variable(u"Gone", {2}), 0x3C),
        withState(variable(u"Moving", {3, 3}), 0x3E),   // replaced below
        withState(variable(u"Stranded", {4}), 0x3E),   // never replaced: still the variable
        variable(u"AMITSESetup", {5, 5, 5}),
        variable(u"Moving", {6, 6, 6, 6}),
        withState(variable(u"Unfinished", {7}), 0x7F),
    };
    return store;
}

// Drops the vendor GUIDs and narrows the UTF-16 names, so a listing compares with a plain string
// vector.
std::vector<std::string> names(const std::vector<std::pair<std::u16string, vkit::Guid>>& list) {
    std::vector<std::string> out;
    for (const auto& [name, vendor] : list) out.push_back(vsim::narrowText(name));
    return out;
}

TEST(VariableService, EnumeratesTheVisibleVariablesInStoreOrderAndGetsTheLiveCopy) {
    auto board = storeBoard(mixedStore());
    VariableClient client(*board);
    // Listed in store order of the shown copies, so "Moving" comes last, where its live copy sits.
    EXPECT_EQ(names(client.enumerate()), (std::vector<std::string>{"First", "Stranded", "AMITSESetup", "Moving"}));
    // Asking for the name after the last one is how an enumeration learns it has ended.
    EXPECT_EQ(client.next(vkit::setupVariableVendor, u"Moving"), notFound);
    EXPECT_EQ(client.next(vkit::setupVariableVendor, u"Gone"), invalidParameter) << "a deleted name does not continue";
    EXPECT_EQ(client.next(vkit::globalVariableVendor, u"First"), invalidParameter) << "the GUID belongs to the name";

    ASSERT_EQ(client.get(vkit::setupVariableVendor, u"Moving"), success);
    // After a get, offset 24 holds the data size, 4 for the live "Moving", and offset 20 holds its
    // attributes.
    EXPECT_EQ(vq::le32(client.blockSpan(), 24), 4u);
    EXPECT_EQ(vq::le32(client.blockSpan(), 20), vkit::variableStandardAttributes);
    EXPECT_EQ(client.data()[0], 6);
    EXPECT_EQ(client.get(vkit::setupVariableVendor, u"Stranded"), success);
    EXPECT_EQ(client.get(vkit::setupVariableVendor, u"Gone"), notFound);
    EXPECT_EQ(client.get(vkit::setupVariableVendor, u"Unfinished"), notFound);
    // Names are compared case-sensitively, so a differently cased name is not found.
    EXPECT_EQ(client.get(vkit::setupVariableVendor, u"amitsesetup"), notFound);
    EXPECT_TRUE(board->faults().empty());
}

// A damaged store that holds a name twice, or a variable without a name:
// each name is shown once, the first copy, and the enumeration ends.
TEST(VariableService, ADamagedStoreEnumeratesEveryNameOnceAndEnds) {
    vkit::VariableStore store;
    // The nameless variable is skipped, and the second "Twice" is not listed again.
    store.variables = {variable(u"Twice", {1}), variable(u"", {2}), variable(u"Other", {3}), variable(u"Twice", {4})};
    auto board = storeBoard(store);
    VariableClient client(*board);
    EXPECT_EQ(names(client.enumerate()), (std::vector<std::string>{"Twice", "Other"}));
    ASSERT_EQ(client.get(vkit::setupVariableVendor, u"Twice"), success);
    // A get finds the first copy in store order, {1}, not the later {4}.
    EXPECT_EQ(client.data()[0], 1);
}

// The power fails after the second of a set's writes: the old copy is on its
// way to deletion, the new header written but not valid, so the store still
// shows the old contents.
TEST(VariableService, APowerCutAfterTheNthStoreWriteLeavesWhatTheWritesSoFarLeft) {
    auto board = storeBoard(mixedStore(), {{"faults", {{"powerCutAfter", 2}}}});
    VariableClient client(*board);
    EXPECT_THROW(client.set(vkit::setupVariableVendor, u"AMITSESetup", vkit::variableStandardAttributes, Bytes(10, 1)),
                 vsim::RunEnd);
    // Writes one and two are "old copy in transition" and "new header", as the step list further
    // down shows, so the store still shows the old data.
    EXPECT_EQ(shownData(*board, "AMITSESetup"), (Bytes{5, 5, 5}));
    ASSERT_EQ(board->log().ofKind("power-cut").size(), 1u);
    EXPECT_EQ((*board->log().ofKind("power-cut")[0])["afterStoreWrites"], 2);
    EXPECT_EQ(board->counters()["variableStoreWrites"], 2u);
}

TEST(VariableService, AnswersBufferTooSmallWithTheSizeNeeded) {
    auto board = storeBoard(mixedStore());
    VariableClient client(*board);
    client.data()[0] = 0xEE;
    EXPECT_EQ(client.get(vkit::setupVariableVendor, u"AMITSESetup", 2), bufferTooSmall);
    // Offset 24 reports the 3 bytes needed, and the caller's data buffer keeps its 0xEE.
    EXPECT_EQ(vq::le32(client.blockSpan(), 24), 3u);
    EXPECT_EQ(client.data()[0], 0xEE) << "nothing is copied into a buffer that is too small";
    EXPECT_EQ(client.get(vkit::setupVariableVendor, u"AMITSESetup", 3), success);

    // "Stranded" needs 18 bytes with its zero character.
    EXPECT_EQ(client.next(vkit::setupVariableVendor, u"First", 17), bufferTooSmall);
    // For a next-name call, offset 20 is where the service reports the name buffer size it needs.
    EXPECT_EQ(vq::le32(client.blockSpan(), 20), 18u);
    EXPECT_EQ(client.next(vkit::setupVariableVendor, u"First", 18), success);
    EXPECT_EQ(client.nameInBuffer(), u"Stranded");
    // The previous name must end inside the buffer the caller names: "First" and its zero take 12 bytes.
    EXPECT_EQ(client.next(vkit::setupVariableVendor, u"First", 11), invalidParameter);
}

TEST(VariableService, ASetAppendsTheNewCopyAndDeletesTheOldOneThroughTheFlash) {
    auto board = storeBoard(mixedStore());
    VariableClient client(*board);
    const std::vector<ShownVariable> before = shownVariables(*board);
    const Bytes contents(700, 0x5C);
    ASSERT_EQ(client.set(vkit::setupVariableVendor, u"AMITSESetup", vkit::variableStandardAttributes, contents), success);

    std::vector<ShownVariable> expected;
    for (const ShownVariable& v : before)
        if (v.name != "AMITSESetup") expected.push_back(v);
    // The other shown variables keep their order and contents; the new copy is appended as the
    // last one shown.
    expected.push_back({"AMITSESetup", vkit::setupVariableVendor.text(), contents, vkit::variableStandardAttributes});
    EXPECT_EQ(shownVariables(*board), expected) << "the new copy comes last, the others keep their contents";

    // The flash is parsed directly, not through the service, so the headers of hidden copies can
    // be read too.
    const auto store = vsim::findVariableStore(board->chips()[0].bytes);
    ASSERT_TRUE(store);
    std::vector<u8> setupStates;
    for (const vsim::StoredVariable& v : store->variables)
        if (v.name == u"AMITSESetup") setupStates.push_back(v.state);
    // Both copies stay in flash: the old one in state 0x3C, the same state that hides "Gone", and
    // the new one in 0x3F.
    EXPECT_EQ(setupStates, (std::vector<u8>{0x3C, 0x3F}));
    EXPECT_TRUE(board->chips()[0].changed);

    const auto requests = board->log().ofKind("variable-request");
    ASSERT_FALSE(requests.empty());
    std::vector<std::string> steps;
    // The last variable-request entry belongs to this set; its "writes" list each flash write of
    // the set in order.
    for (const vsim::Json& write : (*requests.back())["writes"]) steps.push_back(write["what"]);
    EXPECT_EQ(steps, (std::vector<std::string>{"old copy in transition", "new header", "new header valid",
                                               "new name and data", "new copy added", "old copy deleted"}));
}

TEST(VariableService, RefusedSetsLeaveTheFlashAsItWas) {
    struct Case {
        const char* name;
        vsim::Json service;
        vq::u32 attributes;
        u8 status;
    };
    // Each case builds a fresh board and compares chip 0 byte for byte with the copy taken before
    // the client was made.
    const Case cases[] = {
        {"other attributes", {}, vkit::variableNonVolatile | vkit::variableBootService, invalidParameter},
        {"store full", {{"faults", {{"storeFull", true}}}}, vkit::variableStandardAttributes, outOfResources},
        {"injected failure", {{"faults", {{"setFailsFrom", 1}}}}, vkit::variableStandardAttributes, deviceError},
    };
    for (const Case& c : cases) {
        auto board = storeBoard(mixedStore(), c.service);
        const std::vector<u8> flash = board->chips()[0].bytes;
        VariableClient client(*board);
        EXPECT_EQ(client.set(vkit::setupVariableVendor, u"AMITSESetup", c.attributes, Bytes(10, 1)), c.status) << c.name;
        EXPECT_EQ(board->chips()[0].bytes, flash) << c.name;
    }
}

TEST(VariableService, AFullStoreRefusesWhatDoesNotFit) {
    vkit::VariableStore store = mixedStore();
    // With a 0x1000-byte store already holding a 0xD00-byte filler, a 0x400-byte copy is expected
    // not to fit, and the refusal must write nothing.
    store.length = 0x1000;
    store.variables.push_back(variable(u"Filler", Bytes(0xD00, 0x11)));
    auto board = storeBoard(store);
    const std::vector<u8> flash = board->chips()[0].bytes;
    VariableClient client(*board);
    EXPECT_EQ(client.set(vkit::setupVariableVendor, u"AMITSESetup", vkit::variableStandardAttributes, Bytes(0x400, 1)),
              outOfResources);
    EXPECT_EQ(board->chips()[0].bytes, flash);
}

TEST(VariableService, AProgramFailureInTheStoreIsADeviceError) {
    const vsim::Json flashFaults = {{"faults", {{"programFails", {{{"offset", 0}}}}}}};
    vsim::BoardImage image = storeBoardImage(mixedStore());
    // The fault belongs to the flash service config, not to the variable service config that
    // storeBoard takes, so it is set on the image before the board is built.
    image.config["flashService"] = flashFaults;
    auto board = vsim::boardFromImage(image);
    VariableClient client(*board);
    EXPECT_EQ(client.set(vkit::setupVariableVendor, u"AMITSESetup", vkit::variableStandardAttributes, Bytes(10, 1)),
              deviceError);
    EXPECT_EQ(shownData(*board, "AMITSESetup"), (Bytes{5, 5, 5}));
}

TEST(VariableService, FaultsStartAtTheNthCallOfTheirKind) {
    // The fault counters run separately per kind. The first get succeeds, and every get from the
    // second on answers failStatus 0x0D. The third next-name call fails, so the enumeration stops
    // after "First" and "Stranded".
    auto board = storeBoard(mixedStore(), {{"faults", {{"getFailsFrom", 2}, {"nextNameFailsFrom", 3}, {"failStatus", 0x0D}}}});
    VariableClient client(*board);
    EXPECT_EQ(client.get(vkit::setupVariableVendor, u"First"), success);
    EXPECT_EQ(client.get(vkit::setupVariableVendor, u"First"), 0x0D);
    EXPECT_EQ(client.get(vkit::setupVariableVendor, u"First"), 0x0D);
    EXPECT_EQ(names(client.enumerate()), (std::vector<std::string>{"First", "Stranded"}));
}

TEST(VariableService, AnEndlessEnumerationIsOneOfTwoKinds) {
    try {
        // "sometimes" is not an accepted value, so making the board throws ConfigError, and the
        // message names the full key path.
        vsim::boardFromImage(storeBoardImage(mixedStore(), {{"faults", {{"endlessNames", "sometimes"}}}}));
        ADD_FAILURE() << "the board was made";
    } catch (const vsim::ConfigError& e) {
        EXPECT_NE(std::string(e.what()).find("key 'variableService.faults.endlessNames'"), std::string::npos) << e.what();
    }
}

TEST(VariableService, AnAbsentServiceLeavesTheCommandBlockAsItWas) {
    auto board = storeBoard(mixedStore(), {{"present", false}});
    VariableClient client(*board);
    EXPECT_EQ(client.get(vkit::setupVariableVendor, u"First"), 1) << "the subfunction stays where the status would be";
    // No request is logged because the absent service never handled the call.
    EXPECT_TRUE(board->log().ofKind("variable-request").empty());
}

TEST(VariableService, ReadsTheStoreFromTheFlashOnEveryCall) {
    auto board = storeBoard(mixedStore());
    VariableClient client(*board);
    ASSERT_EQ(client.get(vkit::setupVariableVendor, u"AMITSESetup"), success);
    vkit::VariableStore other;
    other.variables = {variable(u"AMITSESetup", {9, 9})};
    // The chip bytes are replaced under the running board; the next get sees the new data, so
    // nothing from the first read is kept.
    board->chips()[0].bytes = storeChip(other);
    ASSERT_EQ(client.get(vkit::setupVariableVendor, u"AMITSESetup"), success);
    EXPECT_EQ(vq::le32(client.blockSpan(), 24), 2u);
    EXPECT_EQ(client.data()[0], 9);

    // A chip of 0xFF bytes, as erased flash reads.
    board->chips()[0].bytes.assign(storeChipBytes, 0xFF);
    EXPECT_EQ(client.get(vkit::setupVariableVendor, u"AMITSESetup"), notFound) << "erased flash holds no store";
}

TEST(VariableService, CountsACommandBlockWithStrayBytesAsAProtocolFault) {
    auto board = storeBoard(mixedStore());
    // A hand-built request: zeros except subfunction 1 at byte 1, the block's physical address at
    // byte 4, and one stray byte at 40. The service counts a protocol fault and names that offset.
    u8* command = board->allocate(48);
    u8* block = board->allocate(32);
    std::fill_n(command, 48, u8{0});
    std::fill_n(block, 32, u8{0});
    command[1] = 1;
    vq::put32({command, 48}, 4, board->physicalAddress(block));
    command[40] = 0x77;
    vq::SmiRegisters registers;
    registers.al = 0xEF;
    registers.dx = variablePort;
    registers.esi = board->physicalAddress(command);
    board->smiOut(registers);
    EXPECT_EQ(board->counters()["variableProtocolFaults"], 1u);
    ASSERT_FALSE(board->faults().empty());
    EXPECT_EQ(board->faults().front(), "variable service: byte 40 of the command block is not 0");
}

// OVMF's variable store with the Secure Boot keys enrolled, as its firmware shows it.
TEST(OvmfOracle, TheBoardsServiceReadsOvmfsVariableStore) {
    const std::filesystem::path path = "/usr/share/OVMF/OVMF_VARS.ms.fd";
    // A missing file fails the test in CI and only skips it elsewhere.
    if (!std::filesystem::exists(path)) {
        if (inCi()) FAIL() << "the ovmf package is not installed";
        GTEST_SKIP() << "the ovmf package is not installed";
    }
    std::vector<u8> chip = readFile(path);
    ASSERT_EQ(chip.size(), 0x20000u);
    // One chip sized to the file, and the variable service on the port the client uses.
    const vsim::Json config = {{"chips", {{{"size", chip.size()}}}}, {"smiPort", variablePort}};
    auto board = vsim::boardFromImage({config, {chip}});
    VariableClient client(*board);

    const auto listed = client.enumerate();
    const std::vector<std::string> shown = names(listed);
    for (const char* name : {"PK", "KEK", "db", "dbx", "SecureBootEnable", "MemoryTypeInformation", "Boot0000"})
        EXPECT_EQ(std::count(shown.begin(), shown.end(), name), 1) << name;
    // Every copy of BootOrder in that store was deleted, and each name is shown once.
    EXPECT_EQ(std::count(shown.begin(), shown.end(), "BootOrder"), 0);
    std::vector<std::string> sorted = shown;
    std::sort(sorted.begin(), sorted.end());
    // After sorting, any repeated name would sit next to an equal one, so adjacent_find reaching
    // the end means each name is shown once.
    EXPECT_EQ(std::adjacent_find(sorted.begin(), sorted.end()), sorted.end());

    // Each key database is a chain of EFI_SIGNATURE_LISTs whose sizes add up to the variable's.
    const vkit::Guid imageSecurity = vkit::Guid::parse("D719B2CB-3D3A-4596-A3BC-DAD00E67656F");
    const struct {
        const char16_t* name;
        vkit::Guid vendor;
    } keys[] = {{u"PK", vkit::globalVariableVendor}, {u"KEK", vkit::globalVariableVendor}, {u"db", imageSecurity}, {u"dbx", imageSecurity}};
    for (const auto& key : keys) {
        ASSERT_EQ(client.get(key.vendor, key.name), success) << vsim::narrowText(key.name);
        const vq::u32 size = vq::le32(client.blockSpan(), 24);
        EXPECT_EQ(vq::le32(client.blockSpan(), 20), 0x27u) << "NV, BS, RT, time-based authenticated writes";
        vq::u32 at = 0;
        while (at + 28 <= size && vq::le32(client.data(), at + 16) != 0) at += vq::le32(client.data(), at + 16);
        EXPECT_EQ(at, size) << vsim::narrowText(key.name);
    }
    EXPECT_TRUE(board->faults().empty());
}

}  // namespace
