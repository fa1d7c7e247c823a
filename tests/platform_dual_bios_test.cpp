// The dual-BIOS operations on the virtual board: where the method comes
// from, what goes over the Super I/O and EC ports in which order, what is
// asked only once, and what a switch does to the flash window.
#include <gtest/gtest.h>

#include <optional>

#include "image/bdr_record.hpp"
#include "platform/acpi_tables.hpp"
#include "platform/dual_bios.hpp"
#include "tests/support/board_fixture.hpp"
#include "tests/support/program_body.hpp"

namespace {

using vsim::Json;
using vq::u8;
using Lines = std::vector<std::string>;

// Port and SMI traffic as "out PORT VALUE", "in PORT VALUE", "smi AL".
Lines traffic(vsim::VirtualBoard& board) {
    Lines lines;
    for (const Json& e : board.log().entries()) {
        const std::string kind = e["kind"];
        if (kind == "port-write") lines.push_back("out " + e["port"].get<std::string>() + " " + e["value"].get<std::string>());
        if (kind == "port-read") lines.push_back("in " + e["port"].get<std::string>() + " " + e["value"].get<std::string>());
        if (kind == "smi") lines.push_back("smi " + e["al"].get<std::string>());
    }
    return lines;
}

void append(Lines& to, const Lines& more) { to.insert(to.end(), more.begin(), more.end()); }

// Entry key, logical device 7, register 0xEF: ready for the data port.
Lines sioSelect() {
    return {"out 0x002E 0x87", "out 0x002E 0x1", "out 0x002E 0x55", "out 0x002E 0x55",
            "out 0x002E 0x7",  "out 0x002F 0x7", "out 0x002E 0xEF"};
}
Lines sioRead(const char* value) {
    Lines lines = sioSelect();
    lines.push_back(std::string("in 0x002F ") + value);
    return lines;
}
Lines ecRead(const char* value) { return {"out 0x0A00 0x2A", std::string("in 0x0A01 ") + value}; }
Lines ecPoll(const char* value) { return {"out 0x0A00 0x2B", std::string("in 0x0A01 ") + value}; }

// Whether a value went to the data port while register 0xEF was selected.
bool writesSioDualBiosRegister(const Lines& lines) {
    bool selected = false;
    for (const std::string& line : lines) {
        if (line.rfind("out 0x002E ", 0) == 0) selected = line == "out 0x002E 0xEF";
        if (selected && line.rfind("out 0x002F ", 0) == 0) return true;
    }
    return false;
}

// Where the tests put the flash's record: in the window, 64 KiB below 4 GiB.
constexpr vq::u32 romRecordAddress = 0xFFFF0000;

// A record naming `method` at the start of `bytes`.
void putRecord(std::span<u8> bytes, u8 method) {
    std::fill_n(bytes.begin(), vq::BdrRecord::size, u8{0});
    std::copy_n("$BDR", 4, bytes.begin());
    bytes[vq::BdrRecord::dualBiosMethodOffset] = method;
}

// What the main sequence has set up by the time chips are asked about: the
// request block for the firmware's answer, and the records that were found.
struct Sources {
    bool request = true;
    std::optional<u8> imageMethod;
    std::optional<u8> romMethod;
};

void prepare(vq::Program& p, const Sources& sources) {
    vq::FlashState& s = p.state;
    if (sources.request) {
        s.smiPort = 0xB2;
        s.smiCommand = 0x91;
        s.request = p.machine.allocate(112);
        std::fill_n(s.request, 112, u8{0});
    }
    if (sources.imageMethod) {
        s.image = s.fileBdr = p.machine.allocate(vq::BdrRecord::size);
        s.imageSize = vq::BdrRecord::size;
        putRecord({s.image, s.imageSize}, *sources.imageMethod);
        s.fileBdrFound = 1;
    }
    if (sources.romMethod) {
        putRecord(p.machine.map(romRecordAddress, vq::BdrRecord::size), *sources.romMethod);
        s.romBdr = romRecordAddress;
        s.romBdrFound = 1;
    }
    vq::acpiLocate(p);
}

std::unique_ptr<vsim::VirtualBoard> board(const std::string& preset, const Json& changes = Json::object()) {
    vsim::BoardImage image = vtest::presetImage(preset);
    image.config.update(changes, true);
    image.chips[0].back() = 0xA0;
    if (image.chips.size() > 1) image.chips[1].back() = 0xB1;
    return vtest::boardFrom(image);
}

// Runs body on the prepared program and answers the traffic it caused.
Lines run(vsim::VirtualBoard& b, const Sources& sources, const std::function<void(vq::Program&)>& body) {
    vtest::runBody(b, [&](vq::Program& p) {
        prepare(p, sources);
        b.log().clear();
        body(p);
    });
    EXPECT_TRUE(b.faults().empty());
    return traffic(b);
}

TEST(DualBiosMethod, TheFirmwareFirstThenTheImagesRecordThenTheRomsOne) {
    struct Case {
        const char* name;
        std::optional<u8> firmware;  // the answer to the query; none: not answered
        std::optional<u8> imageMethod;
        std::optional<u8> romMethod;
        u8 method;
        const char* firstPort;  // the first port the question touches; "" for none
        u8 ready;
    };
    const std::vector<Case> cases = {
        {"the firmware's 1 wins over both records", 1, 0xFF, 0xFF, 1, "0x004E", 1},
        {"the firmware's 1 wins over records that name none", 1, 0, 0, 1, "0x004E", 1},
        {"a firmware answer of 0xFF is the Super I/O, whatever the records say", 0xFF, 1, 1, 0xFF, "0x002E", 0},
        {"the image's 1 wins over the ROM's 0xFF", std::nullopt, 1, 0xFF, 1, "0x004E", 1},
        {"the image's 1 wins over the ROM's other value", std::nullopt, 1, 5, 1, "0x004E", 1},
        {"the image's 0 wins over the ROM's 1", std::nullopt, 0, 1, 0, "", 0},
        {"the ROM's 1 when the image's is 0xFF", std::nullopt, 0xFF, 1, 1, "0x004E", 1},
        {"the ROM's 1 when the image has no record", std::nullopt, std::nullopt, 1, 1, "0x004E", 1},
        {"no source: the Super I/O", std::nullopt, std::nullopt, std::nullopt, 0xFF, "0x002E", 0},
        {"an unknown method touches no port", std::nullopt, 7, std::nullopt, 7, "", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The EC holds the register; the Super I/O reads as on a single-BIOS board.
        vsim::BoardImage image = vtest::presetImage("dual-bios-ec");
        image.config["flashService"].erase("dualBiosAnswer");
        if (c.firmware) image.config["flashService"]["dualBiosAnswer"] = *c.firmware;
        auto b = vtest::boardFrom(image);
        u8 method = 0;
        u8 ready = 0;
        const Lines lines = run(*b, {true, c.imageMethod, c.romMethod}, [&](vq::Program& p) {
            ready = vq::dualBiosReady(p);
            method = p.state.dualBiosMethod;
        });
        EXPECT_EQ(method, c.method);
        EXPECT_EQ(ready, c.ready);
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines[0], "smi 0x91");  // the firmware is asked first, always
        if (std::string(c.firstPort).empty()) {
            EXPECT_EQ(lines.size(), 1u) << lines[1];
        } else {
            ASSERT_GE(lines.size(), 2u);
            EXPECT_EQ(lines[1].substr(0, 10), std::string("out ") + c.firstPort);
        }
    }
}

TEST(DualBiosMethod, IsFixedByTheFirstQuestionOfTheRun) {
    // Once chips are switched the flash window shows another chip's record;
    // the method must not change with it.
    auto b = board("dual-bios-sio");
    u8 before = 0;
    u8 after = 0;
    run(*b, {false, std::nullopt, 0xFF}, [&](vq::Program& p) {
        vq::dualBiosReady(p);
        before = p.state.dualBiosMethod;
        p.machine.map(p.state.romBdr, vq::BdrRecord::size)[vq::BdrRecord::dualBiosMethodOffset] = 1;
        vq::dualBiosReady(p);
        after = p.state.dualBiosMethod;
    });
    EXPECT_EQ(before, 0xFF);
    EXPECT_EQ(after, 0xFF);
}

TEST(DualBiosSuperIo, AsksOnceThenReadsTheSelectBitAndSwitchesWithAReadModifyWrite) {
    auto b = board("dual-bios-sio");
    u8 first = 9;
    u8 second = 9;
    const Lines lines = run(*b, {false, std::nullopt, std::nullopt}, [&](vq::Program& p) {
        first = vq::currentChip(p);
        vq::switchToChip1(p);
        second = vq::currentChip(p);
        EXPECT_EQ(p.machine.map(0xFFFFFFFF, 1)[0], 0xB1);
    });
    EXPECT_EQ(first, 0);
    EXPECT_EQ(second, 1);
    Lines expected;
    append(expected, sioRead("0x2"));  // dualBiosReady: the readiness, once for the run
    append(expected, sioRead("0x2"));  // currentChip
    append(expected, sioRead("0x2"));  // switchToChip1 asks currentChip
    append(expected, sioRead("0x2"));  // setChipSelect
    expected.push_back("out 0x002F 0x3");
    append(expected, sioRead("0x3"));  // currentChip
    EXPECT_EQ(lines, expected);
    EXPECT_EQ(b->selectedChip(), 1u);
}

TEST(DualBiosSuperIo, SwitchesThatAreNotNeededOrNotPossibleWriteNothing) {
    struct Case {
        const char* name;
        const char* preset;
        Json changes;
        std::function<void(vq::Program&)> body;
    };
    const std::vector<Case> cases = {
        {"switchToChip1 with chip 1 selected", "dual-bios-sio", {{"selectedChip", 1}},
         [](vq::Program& p) { vq::switchToChip1(p); }},
        {"switchToChip0 with chip 0 selected", "dual-bios-sio", Json::object(),
         [](vq::Program& p) { vq::switchToChip0(p); }},
        {"a second chip that is not ready", "dual-chip", Json::object(),
         [](vq::Program& p) { vq::switchToChip1(p); }},
        {"setChipSelect(2)", "dual-bios-sio", Json::object(), [](vq::Program& p) { vq::setChipSelect(p, 2); }},
        {"an unknown method", "dual-bios-sio", Json::object(),
         [](vq::Program& p) {
             p.state.dualBiosMethod = 3;
             p.state.dualBiosAnswered = 0;
             vq::switchToChip1(p);
             vq::setChipSelect(p, 1);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto b = board(c.preset, c.changes);
        const unsigned selected = b->selectedChip();
        const Lines lines = run(*b, {false, std::nullopt, std::nullopt}, c.body);
        EXPECT_FALSE(writesSioDualBiosRegister(lines));
        EXPECT_EQ(b->selectedChip(), selected);
    }
}

TEST(DualBiosEc, ReadsTheBaseOnceAndWaitsForTheHandshakeAfterTheSwitch) {
    auto b = board("dual-bios-ec");
    const Lines lines = run(*b, {true, std::nullopt, std::nullopt}, [&](vq::Program& p) {
        EXPECT_EQ(vq::currentChip(p), 0);
        vq::switchToChip1(p);
        EXPECT_EQ(p.state.ecBase, 0x0A00);
    });
    Lines expected = {"smi 0x91", "out 0x004E 0x7", "out 0x004F 0x10", "out 0x004E 0x60", "in 0x004F 0xA",
                      "out 0x004E 0x61", "in 0x004F 0x0"};
    append(expected, ecRead("0x2"));  // dualBiosReady
    append(expected, ecRead("0x2"));  // currentChip
    append(expected, ecRead("0x2"));  // switchToChip1 asks currentChip
    append(expected, ecRead("0x2"));  // setChipSelect
    append(expected, {"out 0x0A01 0x3", "out 0x0A00 0x2B", "out 0x0A01 0x1"});
    // The preset's EC clears the bit on the fourth poll.
    append(expected, ecPoll("0x1"));
    append(expected, ecPoll("0x1"));
    append(expected, ecPoll("0x1"));
    append(expected, ecPoll("0x0"));
    EXPECT_EQ(lines, expected);
    EXPECT_EQ(b->selectedChip(), 1u);

    // Each poll follows a wait of at least 100 µs on the PM timer.
    vq::u64 previous = 0;
    int polls = 0;
    for (const Json& e : b->log().entries()) {
        if (e["kind"] != "port-write" || e["port"] != "0x0A00") continue;
        const vq::u64 t = e["t"];
        if (e["value"] == "0x2B" && previous != 0) {
            EXPECT_GE(t - previous, 100000u);
            ++polls;
        }
        if (e["value"] == "0x2B") previous = t;
    }
    EXPECT_EQ(polls, 4);
}

TEST(DualBiosEc, AClearedHandshakeEndsThePollAfterTheFirstWait) {
    auto b = board("dual-bios-ec", {{"embeddedController", {{"handshakePolls", 0}}}});
    const Lines lines = run(*b, {true, std::nullopt, std::nullopt}, [](vq::Program& p) { vq::switchToChip1(p); });
    ASSERT_GE(lines.size(), 4u);
    EXPECT_EQ(Lines(lines.end() - 4, lines.end()), (Lines{"out 0x0A00 0x2B", "out 0x0A01 0x1", "out 0x0A00 0x2B",
                                                          "in 0x0A01 0x0"}));
}

TEST(DualBiosEc, AnEcThatNeverAnswersIsPolled500TimesAndTheChipStays) {
    auto b = board("dual-bios-ec", {{"embeddedController", {{"handshakePolls", "never"}}}});
    u8 after = 9;
    const vq::u64 start = b->now();
    const Lines lines = run(*b, {true, std::nullopt, std::nullopt}, [&](vq::Program& p) {
        vq::switchToChip1(p);
        after = vq::currentChip(p);
    });
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "in 0x0A01 0x1"), 500);
    EXPECT_EQ(after, 0);
    EXPECT_EQ(b->selectedChip(), 0u);
    EXPECT_GE(b->now() - start, 50'000'000u);  // 500 waits of 100 µs
}

TEST(DualBiosEc, APairThatNoEcAnswersIsNeverUsed) {
    // The firmware names the EC, but nothing answers at 0x4E/0x4F: the base
    // reads 0xFFFF, and its data port would wrap to port 0.
    auto b = board("default", {{"flashService", {{"dualBiosAnswer", 1}}}});
    u8 ready = 9;
    const Lines lines = run(*b, {true, std::nullopt, std::nullopt}, [&](vq::Program& p) {
        ready = vq::dualBiosReady(p);
        vq::setChipSelect(p, 1);
        EXPECT_EQ(vq::currentChip(p), 0);
    });
    EXPECT_EQ(ready, 0);
    for (const std::string& line : lines)
        EXPECT_TRUE(line == "smi 0x91" || line.find(" 0x004E ") != std::string::npos ||
                    line.find(" 0x004F ") != std::string::npos)
            << line;
}

TEST(DualBiosSuperIo, WithoutASuperIoTheAllOnesReadingMeansChip1OfTwo) {
    // Nothing answers at 0x2E/0x2F: the register reads 0xFF, so the program
    // sees a ready second chip with chip 1 selected, and a switch that does not take.
    auto b = board("no-super-io");
    u8 ready = 9;
    u8 chip = 9;
    u8 afterSwitch = 9;
    run(*b, {false, std::nullopt, std::nullopt}, [&](vq::Program& p) {
        ready = vq::dualBiosReady(p);
        chip = vq::currentChip(p);
        vq::switchToChip0(p);
        afterSwitch = vq::currentChip(p);
    });
    EXPECT_EQ(ready, 1);
    EXPECT_EQ(chip, 1);
    EXPECT_EQ(afterSwitch, 1);
    EXPECT_EQ(b->selectedChip(), 0u);
}

}  // namespace
