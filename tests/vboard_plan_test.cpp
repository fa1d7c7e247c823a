// vboard plan against real runs: on every preset the plan of an update says
// what a real run of the same program on an identical board then does, and
// the planned board is left as it was.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "kit/update_images.hpp"
#include "sim/board_directory.hpp"
#include "tools/vboard_plan.hpp"

// The process's own environment, which realRun copies for the child.
extern char** environ;

namespace {

namespace fs = std::filesystem;
using vsim::Json;
using vq::u8;

// The folder holding the velquard and velquard62 programs these tests spawn.
const fs::path binaries = VELQUARD_BINARY_DIR;

class Scratch {
public:
    // mkdtemp replaces the trailing XXXXXX in place, so `pattern` holds the created folder's name
    // afterwards; a failure is only recorded and the unreplaced name is kept.
    Scratch() {
        std::string pattern = (fs::temp_directory_path() / "vq-plan-test-XXXXXX").string();
        EXPECT_NE(mkdtemp(pattern.data()), nullptr);
        path_ = pattern;
    }
    // Removes the whole tree, boards and images included, when the test ends.
    ~Scratch() { fs::remove_all(path_); }
    fs::path operator/(const std::string& name) const { return path_ / name; }

private:
    fs::path path_;
};

std::vector<u8> readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    // Reads the whole file as bytes; a file that cannot be opened gives an empty vector.
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void writeFile(const fs::path& path, std::span<const u8> bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Every file of a board directory, by name.
std::map<std::string, std::vector<u8>> snapshot(const fs::path& board) {
    // Keys are paths relative to the board folder, so two snapshots compare equal only when the
    // same files hold the same bytes, in any subfolder.
    std::map<std::string, std::vector<u8>> files;
    for (const auto& entry : fs::recursive_directory_iterator(board))
        if (entry.is_regular_file()) files[fs::relative(entry.path(), board).string()] = readFile(entry.path());
    return files;
}

// A real run of the program on the board, as a user starts it: its process status.
int realRun(const fs::path& board, const fs::path& program, const std::vector<std::string>& arguments) {
    // argv[0] is the program's full path, because posix_spawn does not search PATH.
    std::vector<std::string> words{program.string()};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    // argv points into `words`, which therefore must outlive the spawn; the final null ends the
    // list.
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    // The board variable comes first and any inherited one is dropped, so the child sees only this
    // board.
    std::vector<std::string> environment{"VELQUARD_BOARD=" + board.string()};
    for (char** e = environ; *e != nullptr; ++e)
        if (std::strncmp(*e, "VELQUARD_BOARD=", 15) != 0) environment.emplace_back(*e);
    std::vector<char*> envp;
    for (std::string& e : environment) envp.push_back(e.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child's stdin and stdout go to /dev/null, so it reads nothing from the test's input and
    // writes nothing to its output; stderr is inherited.
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t child = 0;
    const int started = posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    EXPECT_EQ(started, 0);
    int status = 0;
    // A child that did not exit normally, for example one killed by a signal, gives -1, a status
    // no exit can give.
    waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Erases and writes the real run sent, through either flash interface.
std::pair<std::size_t, std::size_t> eraseAndWriteCounts(const fs::path& events) {
    std::size_t erases = 0, writes = 0;
    std::ifstream in(events);
    for (std::string line; std::getline(in, line);) {
        const Json e = Json::parse(line);
        // A flash-request event names its step in "request", a block-command in "operation"; for
        // other kinds the value read is discarded by the next test.
        const std::string op = e.value("kind", "") == "flash-request" ? e.value("request", "") : e.value("operation", "");
        // Only requests with result "done" count, so a request the flash refused or failed is not
        // set against the plan's ranges.
        if ((e["kind"] != "flash-request" && e["kind"] != "block-command") || e.value("result", "") != "done") continue;
        // Each comparison adds 0 or 1.
        erases += op == "erase";
        writes += op == "write";
    }
    return {erases, writes};
}

// Runs in a folder and comes back: the plan and the real run name the image
// alike, so their screens (which show the name) can be compared.
class InFolder {
public:
    // The current folder is saved before changing it, so the destructor returns to it even when a
    // check fails; the folder must already exist.
    explicit InFolder(const fs::path& folder) : back_(fs::current_path()) { fs::current_path(folder); }
    ~InFolder() { fs::current_path(back_); }

private:
    fs::path back_;
};

void planAgreesWithARealRun(const std::string& preset, const fs::path& program, const std::vector<std::string>& options) {
    SCOPED_TRACE(preset + " with " + program.filename().string());
    Scratch dir;
    // Both the plan and the real run then name the image as the relative "new.rom", so the name on
    // their screens is the same.
    const InFolder here(dir / "");
    // Two boards from one preset: the plan works on one, the real run on the other, so each is
    // judged apart.
    vsim::createBoard((dir / "planned").string(), *vsim::findPreset(preset));
    vsim::createBoard((dir / "real").string(), *vsim::findPreset(preset));
    // The next release of the board; a flash without a descriptor record
    // has none, and gets the default board's.
    const std::vector<u8> flash = readFile(dir / "planned" / "flash0.bin");
    vkit::Bytes image;
    try {
        // updateImage throws on a flash it cannot build a release from, such as one with no
        // descriptor record; the default preset's chip 0 is then used instead.
        image = vkit::updateImage(flash, {});
    } catch (const std::exception&) {
        image = vkit::updateImage(vsim::findPreset("default")->build().chips[0], {});
    }
    writeFile(dir / "new.rom", image);
    // Taken before the plan, so any file the plan adds, removes or changes in the board folder
    // shows as a difference.
    const auto before = snapshot(dir / "planned");

    const vboard::Plan plan = vboard::makePlan((dir / "planned").string(), "new.rom", options, program.string());
    EXPECT_EQ(snapshot(dir / "planned"), before) << "the plan changed the board";

    std::vector<std::string> arguments{"new.rom"};
    arguments.insert(arguments.end(), options.begin(), options.end());
    const int status = realRun(dir / "real", program, arguments);
    // Compared with the child's exit status, which realRun gives as -1 when the child did not exit
    // normally.
    EXPECT_EQ(plan.status, status);
    const Json run = Json::parse(readFile(dir / "real" / "run.json"));
    EXPECT_EQ(plan.outcome, run["outcome"].get<std::string>());
    std::ifstream screenFile(dir / "real" / "screen.txt");
    std::vector<std::string> screen;
    for (std::string row; std::getline(screenFile, row);) screen.push_back(row);
    while (!screen.empty() && screen.back().find_first_not_of(' ') == std::string::npos) screen.pop_back();
    EXPECT_EQ(plan.screen, screen);
    // completed must hold exactly when the completion line appears on the screen verbatim, its
    // three leading spaces included.
    EXPECT_EQ(plan.completed, std::find(screen.begin(), screen.end(), "   *** SPI Flash BIOS Update is Completed ***") !=
                                  screen.end());

    // The flash the real run left: the image where the plan wrote, except the
    // bytes it said would be kept; untouched where it wrote nothing.
    std::size_t plannedErases = 0, plannedWrites = 0;
    for (const vboard::PlanChip& c : plan.chips) {
        plannedErases += c.erased.size();
        plannedWrites += c.written.size();
    }
    // Totals over all chips are compared, not per chip: an erase planned on chip 0 and made on
    // chip 1 would still match.
    EXPECT_EQ(eraseAndWriteCounts(dir / "real" / "events.jsonl"), std::make_pair(plannedErases, plannedWrites));
    const std::vector<std::string> chipFiles{"flash0.bin", "flash1.bin"};
    // Chip files that the preset does not have are skipped, so single-chip boards check only
    // flash0.bin.
    for (unsigned chip = 0; chip < 2; ++chip) {
        if (!fs::exists(dir / "real" / chipFiles[chip])) continue;
        const std::vector<u8> after = readFile(dir / "real" / chipFiles[chip]);
        const bool written = std::any_of(plan.chips.begin(), plan.chips.end(),
                                         [chip](const vboard::PlanChip& c) { return c.chip == chip && !c.written.empty(); });
        // Unwritten, the chip is as it was but where the plan said it changes.
        const std::vector<u8> expected = written ? std::vector<u8>(image.begin(), image.end())
                                                 : readFile(dir / "planned" / chipFiles[chip]);
        std::vector<bool> differs(after.size(), false);
        // Marks the bytes expected to differ from `expected`: on a written chip the carried ranges
        // (the board's own data kept over the image), on an unwritten chip the ranges the plan
        // says change without programming.
        for (const vboard::PlanRange& r : written ? plan.carried : plan.otherChanges)
            if (r.chip == chip) std::fill_n(differs.begin() + static_cast<std::ptrdiff_t>(r.offset), r.length, true);
        std::size_t wrong = 0;
        // A byte is wrong when whether it differs disagrees with its mark: an unmarked byte that
        // differs counts, and so does a marked byte that equals the expected one.
        for (std::size_t i = 0; i < after.size(); ++i) wrong += (after[i] != expected[i]) != differs[i];
        EXPECT_EQ(wrong, 0u) << "chip " << chip;
    }
}

// Parameterised by preset name; each instance runs the plain velquard program with no options.
class PlanOnEveryPreset : public testing::TestWithParam<std::string> {};

TEST_P(PlanOnEveryPreset, AgreesWithARealRun) {
    planAgreesWithARealRun(GetParam(), binaries / "velquard", {});
}

// Built from the preset table, so each preset it lists gets its own test.
std::vector<std::string> presetNames() {
    std::vector<std::string> names;
    for (const vsim::Preset& p : vsim::presets()) names.push_back(p.name);
    return names;
}

INSTANTIATE_TEST_SUITE_P(Presets, PlanOnEveryPreset, testing::ValuesIn(presetNames()),
                         [](const auto& info) {
                             std::string name = info.param;
                             for (char& c : name)
                                 if (c == '-') c = '_';
                             return name;
                         });

TEST(Plan, AgreesWithARealRunOfTheOtherEditionAndWithOptions) {
    // Covers the velquard62 program on the dual-BIOS board, and the /NR and /R options on the
    // plain program.
    planAgreesWithARealRun("dual-bios-sio", binaries / "velquard62", {});
    planAgreesWithARealRun("default", binaries / "velquard", {"/NR"});
    planAgreesWithARealRun("block-table", binaries / "velquard", {"/R"});
}

TEST(Plan, SaysWhatTheUpdateDoes) {
    Scratch dir;
    vsim::createBoard((dir / "board").string(), *vsim::findPreset("default"));
    const std::vector<u8> flash = readFile(dir / "board" / "flash0.bin");
    writeFile(dir / "new.rom", vkit::updateImage(flash, {}));
    // A BIOS revision of 0 makes the release older than the board's flash, which the run must
    // refuse.
    vkit::UpdateChanges older;
    older.biosRevision = 0;
    writeFile(dir / "old.rom", vkit::updateImage(flash, older));

    const vboard::Plan good = vboard::makePlan((dir / "board").string(), (dir / "new.rom").string(), {},
                                               (binaries / "velquard").string());
    EXPECT_TRUE(good.accepted);
    EXPECT_EQ(vboard::planStatus(good), 0);
    ASSERT_EQ(good.chips.size(), 1u);
    EXPECT_FALSE(good.chips[0].erased.empty());
    // The erase list's first range starts at 0x00FF0000, the topmost block.
    EXPECT_EQ(good.chips[0].erased.front().first, 0x00FF0000u);  // the topmost block first
    EXPECT_GT(good.flashTimeNs, 0u);
    // The flash time is part of the whole run's time, so it is positive and smaller.
    EXPECT_LT(good.flashTimeNs, good.runTimeNs);
    EXPECT_FALSE(good.carried.empty());  // the board's own data
    const std::string text = vboard::planText(good);
    EXPECT_NE(text.find("verdict: the update would succeed"), std::string::npos) << text;
    EXPECT_NE(text.find("ending: a global reset (power cycle) (status 11)"), std::string::npos) << text;

    const vboard::Plan refused = vboard::makePlan((dir / "board").string(), (dir / "old.rom").string(), {},
                                                  (binaries / "velquard").string());
    EXPECT_FALSE(refused.accepted);
    EXPECT_EQ(vboard::planStatus(refused), 1);
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_TRUE(refused.chips.empty());
    // rfind with position 0 returns 0 only when the message starts with that text.
    EXPECT_EQ(refused.message.rfind("The current BIOS image is outdated.", 0), 0u) << refused.message;
    const Json json = vboard::planJson(refused);
    EXPECT_EQ(json["accepted"], false);
    EXPECT_EQ(json["succeeds"], false);
    EXPECT_EQ(json["exitCode"], 1);
}

// Plan changes nothing: a save (/S) names a file the program writes, and
// that write goes to the plan's copy, never to the user's file, whatever
// name it is given by.
TEST(Plan, NeverWritesTheUsersFiles) {
    Scratch dir;
    vsim::createBoard((dir / "board").string(), *vsim::findPreset("default"));
    fs::create_directory(dir / "sub");
    // 4096 bytes of one repeated value, so any rewrite of the file shows up in its bytes.
    const std::vector<u8> mine(4096, 0x5A);
    for (const char* name : {"keep.rom", "sub/keep.rom"}) writeFile(dir / name, mine);
    const InFolder here(dir / "");
    // The first three spellings name the same file (absolute, relative, and through sub/..); the
    // fourth names the other file in sub.
    for (const std::string& name : {(dir / "keep.rom").string(), std::string("keep.rom"), std::string("sub/../keep.rom"),
                                    std::string("sub/keep.rom")}) {
        SCOPED_TRACE(name);
        // The modification time is checked too, so a rewrite with identical bytes is caught.
        const auto stamp = fs::last_write_time(name);
        const vboard::Plan plan = vboard::makePlan((dir / "board").string(), name, {"/S"}, (binaries / "velquard").string());
        EXPECT_EQ(plan.exitCode, 0);  // the save itself succeeded, on the copy
        EXPECT_EQ(readFile(name), mine);
        EXPECT_EQ(fs::last_write_time(name), stamp);
    }
    // Checked again after all four plans, so a plan that wrote the other file would be caught.
    EXPECT_EQ(readFile(dir / "sub" / "keep.rom"), mine);
}

// A run cut by power loss between an erase and its write leaves blank
// blocks: the plan names them and the cut, and counts none of them as kept
// from the board or as changed without programming.
TEST(Plan, NamesBlocksLeftBlankByAPowerCut) {
    Scratch dir;
    vsim::BoardImage board = vsim::findPreset("default")->build();
    // Stored in the board's config, so the board built from this folder cuts power after one erase
    // or write.
    board.config["flashService"]["faults"]["powerCutAfter"] = 1;  // right after the first erase
    // A preset made on the spot: its name, an empty second field, and a builder that returns the
    // changed board.
    vsim::createBoard((dir / "board").string(), {"cut", "", [&board] { return board; }});
    writeFile(dir / "new.rom", vkit::updateImage(board.chips[0], {}));
    const vboard::Plan plan = vboard::makePlan((dir / "board").string(), (dir / "new.rom").string(), {},
                                               (binaries / "velquard").string());
    EXPECT_EQ(plan.powerCutAfter, 1u);
    ASSERT_EQ(plan.chips.size(), 1u);
    ASSERT_EQ(plan.chips[0].erased.size(), 1u);
    EXPECT_TRUE(plan.chips[0].written.empty());
    EXPECT_EQ(plan.chips[0].erasedNotWritten, plan.chips[0].erased);
    EXPECT_TRUE(plan.otherChanges.empty());
    const auto [blank, length] = plan.chips[0].erased[0];
    // Each carried range lies wholly before or wholly after the blank block: with the block at
    // 0x00FF0000 of 0x10000 bytes, a range at 0x00FE0000 of 0x10000 bytes ends at 0x00FF0000 and
    // passes.
    for (const vboard::PlanRange& r : plan.carried) EXPECT_TRUE(r.offset + r.length <= blank || r.offset >= blank + length);
    const std::string text = vboard::planText(plan);
    EXPECT_NE(text.find("erased and not written (left blank): 64 KiB at 0x00FF0000"), std::string::npos) << text;
    EXPECT_NE(text.find("the run was cut by power loss after 1 erases and writes"), std::string::npos) << text;
    EXPECT_NE(text.find("ending: power lost"), std::string::npos) << text;
    EXPECT_EQ(text.find("changed without programming"), std::string::npos) << text;
    // A run cut by power loss gives status 1, as a refused update does.
    EXPECT_EQ(vboard::planStatus(plan), 1);
}

TEST(Plan, ABoardThatCannotBeUsedIsAnError) {
    Scratch dir;
    vsim::createBoard((dir / "board").string(), *vsim::findPreset("default"));
    // The image's content is never reached; both calls are expected to throw ConfigError first.
    writeFile(dir / "new.rom", std::vector<u8>(16, 0));
    // Overwrites the board's config with one whose chip list is empty.
    std::ofstream(dir / "board" / "board.json") << "{\"chips\": []}";
    EXPECT_THROW(vboard::makePlan((dir / "board").string(), (dir / "new.rom").string(), {},
                                  (binaries / "velquard").string()),
                 vsim::ConfigError);
    // A board folder that was never created also raises ConfigError rather than giving a plan.
    EXPECT_THROW(vboard::makePlan((dir / "none").string(), (dir / "new.rom").string(), {},
                                  (binaries / "velquard").string()),
                 vsim::ConfigError);
}

}  // namespace
