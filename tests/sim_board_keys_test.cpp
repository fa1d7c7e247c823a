// board.json as a user writes it: misspelt keys, broken JSON, a board
// directory that is really a file.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "sim/board_directory.hpp"
#include "sim/key_ledger.hpp"
#include "tests/support/board_fixture.hpp"

namespace {

namespace fs = std::filesystem;
using vsim::Json;

fs::path freshDirectory(const std::string& name) {
    const fs::path dir = fs::path(testing::TempDir()) / ("velquard-keys-" + name);
    fs::remove_all(dir);
    return dir;
}

// Turns the result of building a board into one string so a table of cases can compare it with
// EXPECT_EQ: the ConfigError message when the image is refused, or the marker "(accepted)" when it
// is built. Only ConfigError is caught, so any other exception escapes and fails the test.
std::string refusal(const vsim::BoardImage& image) {
    try {
        vtest::boardFrom(image);
    } catch (const vsim::ConfigError& e) {
        return e.what();
    }
    return "(accepted)";
}

// Each case starts from a named preset, edits its board.json content in place, and expects the
// exact refusal text. That text gives the misspelt key's full path, with dots for objects and
// brackets for array indexes, and suggests a known key at the same place, so 'chips[0].sizee'
// leads to 'chips[0].size'.
TEST(BoardKeys, MisspeltKeysAreRefusedWithTheNearestKnownOne) {
    struct Case {
        const char* preset;
        std::function<void(Json&)> change;
        const char* expected;
    } cases[] = {
        {"default", [](Json& c) { c["flashServce"] = c["flashService"]; c.erase("flashService"); },
         "board.json: key 'flashServce': unknown; did you mean 'flashService'?"},
        {"default", [](Json& c) { c["flashService"]["romSise"] = "0x1000000"; },
         "board.json: key 'flashService.romSise': unknown; did you mean 'flashService.romSize'?"},
        {"default", [](Json& c) { c["chips"][0]["sizee"] = 1; },
         "board.json: key 'chips[0].sizee': unknown; did you mean 'chips[0].size'?"},
        {"default", [](Json& c) { c["acpi"]["timerbits"] = 32; },
         "board.json: key 'acpi.timerbits': unknown; did you mean 'acpi.timerBits'?"},
        {"default", [](Json& c) { c["faults"] = {{"heap", {{"failForm", 3}}}}; },
         "board.json: key 'faults.heap.failForm': unknown; did you mean 'faults.heap.failFrom'?"},
        {"default", [](Json& c) { c["pci"]["devices"][1]["vendorID"] = "0x8086"; },
         "board.json: key 'pci.devices[1].vendorID': unknown; did you mean 'pci.devices[1].vendorId'?"},
        {"dual-bios-ec", [](Json& c) { c["embeddedController"]["basePrt"] = "0x0A00"; },
         "board.json: key 'embeddedController.basePrt': unknown; did you mean 'embeddedController.basePort'?"},
        {"block-table", [](Json& c) { c["blockTable"]["regions"][2]["lenght"] = "0x1000"; },
         "board.json: key 'blockTable.regions[2].lenght': unknown; did you mean 'blockTable.regions[2].length'?"},
        // A misspelling that makes a required key missing is named, not the missing key.
        {"default", [](Json& c) { c["chps"] = c["chips"]; c.erase("chips"); },
         "board.json: key 'chps': unknown; did you mean 'chips'?"},
        // Nothing near: the keys that are known there.
        {"default", [](Json& c) { c["dosScreen"] = {{"wallpaper", true}}; },
         "board.json: key 'dosScreen.wallpaper': unknown; the keys known here are 'attribute', 'colours', 'lines'"},
    };
    // The dump after << prints the whole edited config when a case fails, so the changed key can
    // be found in it.
    for (const Case& c : cases) {
        vsim::BoardImage image = vtest::presetImage(c.preset);
        c.change(image.config);
        EXPECT_EQ(refusal(image), c.expected) << image.config.dump();
    }
}

// Checks the other direction: a key that a preset writes but the checker does not know would make
// that preset's own board refused. The preset's name is printed on failure.
TEST(BoardKeys, EveryPresetUsesOnlyKnownKeys) {
    for (const vsim::Preset& preset : vsim::presets()) EXPECT_EQ(refusal(preset.build()), "(accepted)") << preset.name;
}

// Each pair is checked both ways round, so the distance must be symmetric. Worked from the table:
// "chps" to "chips" is one insertion, and "" to "keys" is four. "smiProt" to "smiPort" counts as
// 1, so a swap of two neighbouring letters is a single edit, not two. Case costs nothing, so
// "chips" and "CHIPS" are 0 apart.
TEST(BoardKeys, DistanceCountsEditsAndSwapsIgnoringCase) {
    struct Case {
        const char* a;
        const char* b;
        std::size_t distance;
    } cases[] = {
        {"chips", "chips", 0}, {"chips", "CHIPS", 0}, {"chps", "chips", 1},   {"sizee", "size", 1},
        {"smiProt", "smiPort", 1}, {"romSise", "romSize", 1}, {"", "keys", 4}, {"abc", "xyz", 3},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(vsim::keyDistance(c.a, c.b), c.distance) << c.a << " / " << c.b;
        EXPECT_EQ(vsim::keyDistance(c.b, c.a), c.distance) << c.b << " / " << c.a;
    }
}

TEST(BoardKeys, InvalidJsonIsPlacedByLineAndColumn) {
    struct Case {
        const char* text;
        const char* expected;
    } cases[] = {
        {"{\n  \"chips\": [\n    {\"size\": 65536,}\n  ]\n}\n", "not valid JSON at line 3, column 20 (at '}')"},
        {"{\"chips\": []", "not valid JSON at line 1, column 13 (the text ends before the JSON does)"},
        {"", "not valid JSON at line 1, column 1 (the text ends before the JSON does)"},
        {"{\n\n  smiPort: 1}", "not valid JSON at line 3, column 3 (at 's')"},
    };
    for (const Case& c : cases) {
        const fs::path dir = freshDirectory("json");
        fs::create_directories(dir);
        std::ofstream(dir / "board.json") << c.text;
        try {
            vsim::openBoard(dir.string());
            // Reached only if openBoard returns, which fails this case while letting the loop go
            // on to the remaining ones.
            ADD_FAILURE() << c.text << " was accepted";
        } catch (const vsim::ConfigError& e) {
            EXPECT_EQ(e.what(), (dir / "board.json").string() + ": " + c.expected) << c.text;
        }
    }
}

// Tries two targets: the file itself, and a path that would need the file to be a directory. Each
// must be refused with a message that starts with the target path and gives one of the two
// wordings, since the test accepts either for either target.
TEST(BoardKeys, InitOntoAFileSaysSoAndLeavesTheFile) {
    const fs::path dir = freshDirectory("file");
    fs::create_directories(dir);
    const fs::path file = dir / "notes.txt";
    std::ofstream(file) << "keep me";
    for (const fs::path& target : {file, file / "board"}) {
        try {
            vsim::createBoard(target.string(), *vsim::findPreset("default"));
            ADD_FAILURE() << target << " was made";
        } catch (const vsim::ConfigError& e) {
            EXPECT_THAT(e.what(), testing::StartsWith(target.string() + ": "));
            EXPECT_THAT(e.what(), testing::AnyOf(testing::HasSubstr("is a file, not a directory"),
                                                 testing::HasSubstr("cannot be made: Not a directory")));
        }
    }
    // Reads the file back to show that neither refused attempt truncated or replaced its content.
    std::ifstream in(file);
    std::string text;
    std::getline(in, text);
    EXPECT_EQ(text, "keep me");
}

}  // namespace
