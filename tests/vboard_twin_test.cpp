// A twin of a real board: the flash from a dump, the ACPI from a folder of
// tables as acpidump writes them (QEMU's own, for its pc and q35 machines),
// and a whole update and a power-off on it.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <unistd.h>

#include "core/bytes.hpp"
#include "driver/ending.hpp"
#include "platform/acpi_tables.hpp"
#include "kit/default_board.hpp"
#include "kit/update_images.hpp"
#include "sim/acpi_twin.hpp"
#include "sim/board_directory.hpp"
#include "tests/oracle_tools.hpp"
#include "tests/programmer_fixture.hpp"
#include "tests/support/carried_items.hpp"
#include "tests/support/image_file.hpp"
#include "tests/support/update_run.hpp"
#include "tools/vboard_twin.hpp"

namespace {

namespace fs = std::filesystem;
using namespace vtest;
using vsim::Json;
using vsim::Outcome;
using vq::u16;
using vq::u32;
using vq::u8;

// One folder of .dat tables per QEMU machine, named as the QemuTwin parameters.
const fs::path tablesRoot = fs::path(VELQUARD_SOURCE_DIR) / "tests" / "data" / "acpi";

class TwinDirectory {
public:
    // The name joins the process id, the test's name and a counter, so parallel test processes and
    // several folders in one test never share a path; a leftover folder of that name is removed
    // first.
    TwinDirectory() : path_(fs::temp_directory_path() / ("vq-twin-" + std::to_string(::getpid()) + "-" + unique())) {
        fs::remove_all(path_);
        fs::create_directories(path_);
    }
    ~TwinDirectory() { fs::remove_all(path_); }
    fs::path operator/(const std::string& name) const { return path_ / name; }

private:
    static std::string unique() {
        static int counter = 0;
        // The counter is static and shared by every TwinDirectory in the process, so two folders
        // in one test still differ.
        return testing::UnitTest::GetInstance()->current_test_info()->name() + std::to_string(counter++);
    }
    fs::path path_;
};

void writeFile(const fs::path& path, std::span<const u8> bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

std::vector<u8> readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Copies only the .dat files at the top level; copy_file throws if a target already exists, so
// `to` is expected to be new.
void copyFolder(const fs::path& from, const fs::path& to) {
    fs::create_directories(to);
    for (const auto& entry : fs::directory_iterator(from))
        if (entry.path().extension() == ".dat") fs::copy_file(entry.path(), to / entry.path().filename());
}

// Sets a table's checksum so that its bytes sum to 0 again.
void resum(std::vector<u8>& table) {
    // Byte 9 of an ACPI table header is its checksum; it is zeroed first so the sum covers only
    // the other bytes, then set to the negated sum: if the rest sums to 0x37 the checksum becomes
    // 0xC9, and 0x37 + 0xC9 wraps to 0.
    table[9] = 0;
    u8 sum = 0;
    for (u8 b : table) sum = static_cast<u8>(sum + b);
    table[9] = static_cast<u8>(-sum);
}

// Makes a twin as `vboard init DIR --flash-from DUMP --acpi-from FOLDER` does,
// then changes its board.json by `patch` as a user editing it would.
std::unique_ptr<vsim::VirtualBoard> makeTwin(const fs::path& board, const std::string& dump, const std::string& tables,
                                             std::vector<std::string>& notes, const Json& patch = Json::object()) {
    // The notes are what makeTwinBoard reports about the twin, such as the flash geometry it read
    // or assumed.
    notes = vboard::makeTwinBoard(board.string(), *vsim::findPreset("default"), {dump, tables});
    // An empty patch leaves board.json as written; otherwise merge_patch merges objects key by key
    // and a null value removes a key.
    if (!patch.empty()) {
        const std::vector<u8> text = readFile(board / "board.json");
        Json config = Json::parse(text.begin(), text.end());
        config.merge_patch(patch);
        const std::string edited = config.dump(2);
        writeFile(board / "board.json", std::span(reinterpret_cast<const u8*>(edited.data()), edited.size()));
    }
    // The board is opened from its folder, so the edited board.json is what it is built from and a
    // bad edit throws ConfigError here.
    return vsim::openBoard(board.string());
}

// The table the board's RSDT lists with this signature, read from board memory.
std::vector<u8> boardTable(vsim::VirtualBoard& board, const char* signature) {
    // The RSDP is read at the fixed address 0xF6B40; offset 16 of the RSDP holds the RSDT's 32-bit
    // address.
    const auto rsdp = board.map(0xF6B40, 20);
    const u32 rsdt = vq::le32(rsdp, 16);
    const auto header = board.map(rsdt, 36);
    // The RSDT's length is at offset 4 of its header; after the 36-byte header come 4-byte table
    // addresses, so a 44-byte RSDT lists two tables.
    const auto rsdtBytes = board.map(rsdt, vq::le32(header, 4));
    for (u32 at = 36; at + 4 <= rsdtBytes.size(); at += 4) {
        const u32 address = vq::le32(rsdtBytes, at);
        const auto h = board.map(address, 36);
        // The first four bytes of each table header are its signature.
        if (std::memcmp(h.data(), signature, 4) != 0) continue;
        const auto t = board.map(address, vq::le32(h, 4));
        return {t.begin(), t.end()};
    }
    // No listed table has the signature: an empty vector, which the callers assert against.
    return {};
}

// The sum wraps modulo 256, so a table whose checksum is right sums to 0.
u8 sumOf(std::span<const u8> bytes) {
    u8 sum = 0;
    for (u8 b : bytes) sum = static_cast<u8>(sum + b);
    return sum;
}

class QemuTwin : public testing::TestWithParam<const char*> {};

TEST_P(QemuTwin, TheBoardIsMadeOfTheTablesAndTheDump) {
    TwinDirectory dir;
    // The default board's flash stands for the dump, so its descriptor record supplies the
    // geometry named in notes[0].
    const std::vector<u8> flash = vkit::defaultBoardFlash();
    writeFile(dir / "dump.rom", flash);
    std::vector<std::string> notes;
    const fs::path tables = tablesRoot / GetParam();
    auto board = makeTwin(dir / "board", (dir / "dump.rom").string(), tables.string(), notes);

    // The flash service as the dump's record has it.
    EXPECT_EQ(board->chips()[0].bytes, flash);
    ASSERT_GE(notes.size(), 2u);
    EXPECT_NE(notes[0].find("flash size 0x01000000, BIOS part 0x00800000, block size 0x00010000, command byte 0x91"),
              std::string::npos) << notes[0];

    // Every table of the folder is in memory, checksummed, the moved FACP
    // pointing at the DSDT and FACS where they now lie.
    std::vector<u8> facp = boardTable(*board, "FACP");
    ASSERT_FALSE(facp.empty());
    EXPECT_EQ(sumOf(facp), 0);
    const std::vector<u8> dsdt = readFile(tables / "dsdt.dat");
    // Offset 40 of the FACP holds the DSDT's 32-bit address, offset 36 the FACS's.
    const u32 dsdtAt = vq::le32(facp, 40);
    const auto placedDsdt = board->map(dsdtAt, static_cast<u32>(dsdt.size()));
    EXPECT_TRUE(std::equal(dsdt.begin(), dsdt.end(), placedDsdt.begin()));
    // X_DSDT, the 64-bit pointer at offset 140, exists only in FACPs of at least 148 bytes, so
    // shorter ones skip this check.
    if (facp.size() >= 148) {
        EXPECT_EQ(vq::le64(facp, 140), dsdtAt);  // X_DSDT as well
    }
    const std::vector<u8> facs = readFile(tables / "facs.dat");
    const u32 facsAt = vq::le32(facp, 36);
    // A FACS must start on a 64-byte boundary.
    EXPECT_EQ(facsAt % 64, 0u);
    const auto placedFacs = board->map(facsAt, 64);
    // Only the first 64 bytes are compared, the part that every FACS has.
    EXPECT_TRUE(std::equal(facs.begin(), facs.begin() + 64, placedFacs.begin()));
    for (const char* signature : {"APIC", "HPET", "WAET"}) {
        std::string file = signature;
        // Each table file is named by its lowercase signature plus ".dat", such as apic.dat for
        // APIC.
        for (char& c : file) c = static_cast<char>(std::tolower(c));
        EXPECT_EQ(boardTable(*board, signature), readFile(tables / (file + ".dat"))) << signature;
    }

    // The program finds the FACP's own PM ports.
    std::optional<vq::FacpFields> fields;
    u16 eventPort = 0;
    // The lambda runs as program code on the twin; acpiLocate fills program.state with the PM1a
    // event port and the FACP address that readFacp then parses.
    runBody(*board, [&](vq::Program& program) {
        vq::acpiLocate(program);
        eventPort = program.state.pm1aEvtPort;
        fields = vq::readFacp(program.machine, program.state.facp);
    });
    EXPECT_EQ(eventPort, 0x600);
    ASSERT_TRUE(fields.has_value());
    EXPECT_EQ(fields->pm1aControlPort, 0x604);
    EXPECT_EQ(fields->smiCommandPort, 0xB2);
    EXPECT_TRUE(board->faults().empty());
}

TEST_P(QemuTwin, RunsTheUpdateAndPowersOffWithTheTablesSleepType) {
    TwinDirectory dir;
    const std::vector<u8> flash = vkit::defaultBoardFlash();
    writeFile(dir / "dump.rom", flash);
    std::vector<std::string> notes;
    const std::string tables = (tablesRoot / GetParam()).string();
    {
        auto board = makeTwin(dir / "board", (dir / "dump.rom").string(), tables, notes);
        const vkit::Bytes image = vkit::updateImage(flash, {});
        const ImageFile file(image);
        // Run without /NR, so a completed update ends in a global reset rather than returning to
        // DOS.
        const vsim::RunResult result = runProgram(*board, {file.name()});
        EXPECT_EQ(vsim::outcomeName(result.outcome), std::string("global-reset")) << screenOf(*board);
        EXPECT_TRUE(holdsUpdate(board->chips()[0].bytes, image, flash));
        EXPECT_TRUE(board->faults().empty());
    }
    // The power-off prompt's ending on the same twin: QEMU's _S5_ is type 0,
    // which the board's own default (7) would not switch off with.
    auto board = vsim::openBoard((dir / "board").string());
    // The queued key answers the prompt that endUpdate shows.
    board->keys().push_back('x');
    const vsim::RunResult result = runBody(*board, [](vq::Program& program) { vq::endUpdate(program, true); });
    EXPECT_EQ(vsim::outcomeName(result.outcome), std::string("power-off")) << screenOf(*board);
    // The last write to PM1a control: SLP_EN with SLP_TYP 0.
    unsigned long control = 0;
    for (const Json* e : board->log().ofKind("port-write"))
        if ((*e)["port"] == "0x0604") control = std::stoul((*e)["value"].get<std::string>(), nullptr, 16);
    // The mask keeps SLP_TYP (bits 10 to 12) and SLP_EN (bit 13): 0x2000 means enable with type 0,
    // while a write of 0x2400 would give type 1 and fail.
    EXPECT_EQ(control & 0x3C00, 0x2000u);
}

TEST_P(QemuTwin, WithTheDsdtBelowTheRsdtTheProgramStillFindsS5) {
    // Out of the reach of the search above the RSDT, the sleep type comes
    // through the FACP's DSDT pointer, as firmware that places it low needs.
    TwinDirectory dir;
    std::vector<std::string> notes;
    // No dump is given; the patch asks for the DSDT below the RSDT, which the assertion after it
    // confirms.
    auto board = makeTwin(dir / "board", "", (tablesRoot / GetParam()).string(), notes,
                          {{"acpi", {{"dsdtPlacement", "below"}}}});
    const std::vector<u8> facp = boardTable(*board, "FACP");
    const u32 rsdt = vq::le32(board->map(0xF6B40, 20), 16);
    ASSERT_LT(vq::le32(facp, 40), rsdt);
    board->keys().push_back('x');
    const vsim::RunResult result = runBody(*board, [](vq::Program& program) { vq::endUpdate(program, true); });
    EXPECT_EQ(vsim::outcomeName(result.outcome), std::string("power-off")) << screenOf(*board);
}

INSTANTIATE_TEST_SUITE_P(Machines, QemuTwin, testing::Values("qemu-pc", "qemu-q35"));

TEST(Twin, TheBoardFollowsItsTablesNotItsDefaults) {
    // The q35 tables changed: _S5_ of type 1, a 32-bit timer, the timer
    // away from the event block. The board follows each.
    TwinDirectory dir;
    copyFolder(tablesRoot / "qemu-q35", dir / "tables");
    std::vector<u8> dsdt = readFile(dir / "tables" / "dsdt.dat");
    const std::string aml(dsdt.begin(), dsdt.end());
    // 0x12 is AML's PackageOp; after the four name bytes come the opcode, a one-byte package
    // length and the element count, so the first element is at s5 + 7.
    const std::size_t s5 = aml.find("_S5_\x12");
    ASSERT_NE(s5, std::string::npos);
    ASSERT_EQ(dsdt[s5 + 7], 0x00);  // ZeroOp: the first element
    dsdt[s5 + 7] = 0x01;            // OneOp
    resum(dsdt);
    writeFile(dir / "tables" / "dsdt.dat", dsdt);
    std::vector<u8> facp = readFile(dir / "tables" / "facp.dat");
    // Offset 112 holds the FACP flags, bit 8 the 32-bit timer; offset 76 holds the PM timer port.
    vq::put32(facp, 112, vq::le32(facp, 112) | 0x100);  // TMR_VAL_EXT
    vq::put32(facp, 76, 0x640);                          // PM_TMR_BLK
    // Re-summed after both edits, so the table passes the checksum check and only the changed
    // fields matter.
    resum(facp);
    writeFile(dir / "tables" / "facp.dat", facp);

    std::vector<std::string> notes;
    auto board = makeTwin(dir / "board", "", (dir / "tables").string(), notes,
                          {{"acpi", {{"timerStart", "0xFFFF00"}}}});
    // subspan(36) skips the DSDT's header, leaving the AML body where the _S5_ package lies.
    EXPECT_EQ(vsim::amlS5SleepType(std::span<const u8>(dsdt).subspan(36)), 1);
    // A 32-bit timer at 0x640 that runs past 2^24.
    board->advance(1000000);
    EXPECT_GT(board->inPort32(0x640), 0xFFFFFFu);
    const vsim::RunResult off = runBody(*board, [](vq::Program& program) {
        // The first write has SLP_EN with type 0, which this board's S5 of type 1 does not accept;
        // the second adds 1 << 10, type 1, and powers off. Both writes are logged.
        program.machine.outPort16(0x604, 0x2000);  // type 0: not this board's S5
        program.machine.outPort16(0x604, 0x2000 | (1 << 10));
    });
    EXPECT_EQ(off.outcome, Outcome::powerOff);
    EXPECT_EQ(board->log().ofKind("port-write").size(), 2u);
}

TEST(Twin, BrokenTablesAreRefusedByName) {
    struct Case {
        const char* name;
        std::function<void(const fs::path&)> damage;
        std::vector<std::string> message;
    };
    // Makes a damage step that reads one file of the folder, changes its bytes and writes them
    // back.
    auto patchFile = [](const char* file, std::function<void(std::vector<u8>&)> change) {
        return [file, change](const fs::path& folder) {
            std::vector<u8> bytes = readFile(folder / file);
            change(bytes);
            writeFile(folder / file, bytes);
        };
    };
    const std::vector<Case> cases = {
        {"wrong checksum", patchFile("apic.dat", [](auto& b) { b[40] ^= 1; }), {"apic.dat", "table APIC", "checksum"}},
        {"length past the file", patchFile("dsdt.dat", [](auto& b) { vq::put32(b, 4, vq::le32(b, 4) + 1); }),
         {"dsdt.dat", "table DSDT", "states a length of 8181 bytes, but the file holds 8180"}},
        {"file cut short", patchFile("hpet.dat", [](auto& b) { b.resize(40); }), {"hpet.dat", "table HPET"}},
        {"not a table", [](const fs::path& f) { writeFile(f / "notes.txt", std::vector<u8>{'h', 'i', '\n'}); },
         {"notes.txt", "not an ACPI table"}},
        {"no FACP", [](const fs::path& f) { fs::remove(f / "facp.dat"); }, {"no FACP"}},
        {"two DSDTs", [](const fs::path& f) { fs::copy_file(f / "dsdt.dat", f / "dsdt2.dat"); }, {"2 tables DSDT"}},
        {"a FACP shorter than ACPI 1.0's",
         patchFile("facp.dat", [](auto& b) { b.resize(100); vq::put32(b, 4, 100); resum(b); }),
         {"facp.dat", "table FACP holds 100 bytes, fewer than ACPI 1.0's 116"}},
        {"a FACP without PM1a ports",
         patchFile("facp.dat", [](auto& b) { vq::put32(b, 56, 0); resum(b); }), {"facp.dat", "no PM1a event block"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TwinDirectory dir;
        // Each case gets a fresh copy of the tables, so the damages do not add up.
        copyFolder(tablesRoot / "qemu-q35", dir / "tables");
        c.damage(dir / "tables");
        std::vector<std::string> notes;
        try {
            makeTwin(dir / "board", "", (dir / "tables").string(), notes);
            ADD_FAILURE() << "accepted";
        } catch (const vsim::ConfigError& e) {
            for (const std::string& part : c.message) EXPECT_NE(std::string(e.what()).find(part), std::string::npos) << e.what();
        }
        // A refused twin leaves no board.json behind.
        EXPECT_FALSE(fs::exists(dir / "board" / "board.json"));  // nothing written
    }
}

TEST(Twin, TablesChangedInTheBoardDirectoryAreCheckedWhenTheBoardOpens) {
    TwinDirectory dir;
    std::vector<std::string> notes;
    makeTwin(dir / "board", "", (tablesRoot / "qemu-pc").string(), notes);
    std::vector<u8> apic = readFile(dir / "board" / "acpi" / "apic.dat");
    // Flipping one bit breaks the table's checksum after the twin was made, so only opening the
    // board can catch it.
    apic[44] ^= 0x10;
    writeFile(dir / "board" / "acpi" / "apic.dat", apic);
    try {
        vsim::openBoard((dir / "board").string());
        ADD_FAILURE() << "opened";
    } catch (const vsim::ConfigError& e) {
        EXPECT_NE(std::string(e.what()).find("apic.dat: table APIC: wrong checksum"), std::string::npos) << e.what();
    }
}

TEST(Twin, KeysTheTablesDecideAreRefusedBesideThem) {
    struct Case {
        Json patch;
        const char* message;
    };
    // Each patch sets a key that the twin's tables already decide, or names a table folder outside
    // the board, and must be refused by name.
    const std::vector<Case> cases = {
        {{{"acpi", {{"pm1aEventBlock", "0x1800"}}}}, "key 'acpi.pm1aEventBlock': the board's ACPI tables decide it"},
        {{{"acpi", {{"s5SleepType", 7}}}}, "key 'acpi.s5SleepType': the tables' _S5_ package decides it"},
        {{{"smiPort", "0xB0"}}, "the FACP names SMI command port 0x00B2, but the board's smiPort is 0x00B0"},
        {{{"acpi", {{"tables", "../elsewhere"}}}}, "key 'acpi.tables': expected the name of a folder"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        TwinDirectory dir;
        std::vector<std::string> notes;
        try {
            makeTwin(dir / "board", "", (tablesRoot / "qemu-pc").string(), notes, c.patch);
            ADD_FAILURE() << "opened";
        } catch (const vsim::ConfigError& e) {
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
        }
    }
}

TEST(Twin, ADumpWithoutARecordSaysWhatWasAssumed) {
    const std::string ovmf = "/usr/share/ovmf/OVMF.fd";
    if (!fs::exists(ovmf)) {
        // In CI a missing package fails the test; elsewhere it is skipped.
        if (vtest::inCi()) FAIL() << "the ovmf package is not installed";
        GTEST_SKIP() << "the ovmf package is not installed";
    }
    TwinDirectory dir;
    std::vector<std::string> notes;
    // No tables folder is given, so only the flash comes from the dump.
    auto board = makeTwin(dir / "board", ovmf, "", notes);
    const std::vector<u8> dump = readFile(ovmf);
    EXPECT_EQ(board->chips()[0].bytes, dump);
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_NE(notes[0].find("no descriptor record (\"$BDR\")"), std::string::npos) << notes[0];
    // With no record the flash size is the file's length, written as 8 hex digits.
    EXPECT_NE(notes[0].find("flash size " + vsim::hex(dump.size(), 8) + " (the file's)"), std::string::npos) << notes[0];
    // The utility refuses both to update and to save (/S) without a record,
    // as the twin's page says.
    const ImageFile image(dump);
    // The dump serves as its own update image; without a record the run exits 1 and sends no erase
    // or write.
    EXPECT_EQ(runProgram(*board, {image.name()}).exitCode, 1);
    EXPECT_TRUE(nothingProgrammed(*board));
    std::vector<std::string> again;
    // A second twin from the same dump, so the save runs on a board of its own.
    auto saving = makeTwin(dir / "saving", ovmf, "", again);
    const std::string saved = (dir / "saved.rom").string();
    EXPECT_EQ(runProgram(*saving, {saved, "/S"}).exitCode, 1);
    EXPECT_NE(screenOf(*saving).find("!!! Not able to save BIOS file successfully !!!"), std::string::npos)
        << screenOf(*saving);
    // The refused save leaves no file under the given name.
    EXPECT_FALSE(fs::exists(saved));
}

TEST(Twin, ADumpOfNoChipSizeIsRefused) {
    TwinDirectory dir;
    // 100000 bytes is not a power of two, so no chip can hold exactly this dump.
    writeFile(dir / "odd.rom", std::vector<u8>(100000, 0xFF));
    std::vector<std::string> notes;
    try {
        makeTwin(dir / "board", (dir / "odd.rom").string(), "", notes);
        ADD_FAILURE() << "accepted";
    } catch (const vsim::ConfigError& e) {
        EXPECT_NE(std::string(e.what()).find("odd.rom: holds 100000 bytes; a flash chip's size is a power of two"),
                  std::string::npos) << e.what();
    }
    // A refused dump leaves no board.json, as a refused table folder does.
    EXPECT_FALSE(fs::exists(dir / "board" / "board.json"));
}

}  // namespace
