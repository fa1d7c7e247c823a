// vboard inspect on kit images, damaged ones and real firmware.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include "kit/default_board.hpp"
#include "tests/image_fixtures.hpp"
#include "tests/oracle_tools.hpp"

namespace {

namespace fs = std::filesystem;
using vtest::Bytes;

// vboard is built beside the test programs.
fs::path vboard() { return fs::read_symlink("/proc/self/exe").parent_path() / "vboard"; }

// Result of one vboard run: the exit code, or -1 when the process did not exit normally, together
// with its merged stdout and stderr.
struct Inspection {
    int status;
    std::string output;
};

// Writes the image to a freshly emptied scratch directory named after `name` and runs "vboard
// inspect" on that file, so each call sees only its own image.
Inspection inspect(const std::string& name, const Bytes& image) {
    const fs::path file = vtest::scratchDirectory("inspect-" + name) / (name + ".bin");
    vtest::writeFile(file, image);
    const vtest::ToolRun run = vtest::runTool(vtest::quoted(vboard()) + " inspect " + vtest::quoted(file));
    // A run killed by a signal becomes -1, which can never match the 0 or 1 that the tests expect.
    return {WIFEXITED(run.status) ? WEXITSTATUS(run.status) : -1, run.output};
}

// Each entry is a substring search anywhere in the output, so order and line boundaries are not
// checked; a missing entry reports itself and the whole output.
void expectLines(const Inspection& seen, std::initializer_list<const char*> lines) {
    for (const char* line : lines) EXPECT_NE(seen.output.find(line), std::string::npos) << line << "\n" << seen.output;
}

TEST(VboardInspect, ShowsTheDefaultBoardsFlash) {
    const Inspection seen = inspect("default", vkit::defaultBoardFlash());
    EXPECT_EQ(seen.status, 0);
    expectLines(seen, {"region 1 BIOS: 00800000 - 00ffffff",
                       "region 2 ME: 00001000 - 007fdfff",
                       "partition table \"$FPT\" at 00001010, version 11.0.1.1000",
                       "region 3 GbE: 007fe000 - 007fffff",
                       "GbE MAC address 02:56:51:00:00:01",
                       "  00f00000  length 00100000  header ok  files ok  file system FFSv2",
                       "all volumes: ok",
                       "descriptor record at 00f0026c in the volume at 00f00000",
                       "ROM size 01000000, BIOS size 00800000, block size 00010000",
                       "SMI command 91",
                       "0: address ff880000  104 x 0x10000 bytes",
                       "matches",
                       "0: \"imd$\"  256 bytes in file 2783C0B7-3091-424C-8424-6DD3E1222454  format 01 00  (file present)",
                       "identity record \"$FID\" at 00f001f4: version 4, OEM id \"VELQRD\", table id \"VQBOARD1\"",
                       "variable store at 00870048 in the volume at 00870000, authenticated, 57272 bytes",
                       "00870398  - deleted  attributes 00000007  600 bytes  C811FA38-42C8-4579-A9BB-60E94EDDFB34  AMITSESetup",
                       "00870644    added  attributes 00000007  600 bytes  C811FA38-42C8-4579-A9BB-60E94EDDFB34  AMITSESetup"});
    // Any region checksum that disagrees with the computed one prints "differs", so its absence
    // means every checksum in the record holds.
    EXPECT_EQ(seen.output.find("differs"), std::string::npos);
}

TEST(VboardInspect, ShowsWhatTheUtilityWouldRefuse) {
    // buildBios yields only the BIOS part, so offsets here count from its start: the record shown
    // at 00f0026c in the whole flash appears at 0070026c (0xf0026c - 0x800000), and no descriptor
    // precedes it.
    Bytes bios = vkit::buildBios(vkit::defaultBoard());
    // The main volume's code file carries the checksum attribute; break its data.
    bios[0x80000 + vkit::volumeHeaderSize + 100] ^= 0x01;
    // A changed byte in the boot volume's pad file: no file check sees it, the region checksum does.
    bios[0x700000 + 0x30000] ^= 0x01;
    const Inspection seen = inspect("damaged", bios);
    // Exit code 1 marks an image with at least one failing check, while the output still lists
    // everything found.
    EXPECT_EQ(seen.status, 1);
    expectLines(seen, {"flash descriptor: none at the start of the image",
                       "  00080000  length 00680000  header ok  files FAILS",
                       "all volumes: FAILS",
                       "descriptor record at 0070026c",
                       "differs, computed"});

    // Second image: the same board with one bit of the record file's name flipped, so the record
    // no longer sits in the file the utility expects.
    vkit::BoardParts parts = vkit::defaultBoardParts();
    vkit::Flash flash = vkit::defaultBoard(parts);
    flash.volumes[2].volume.files[3].name.bytes[5] ^= 0x01;  // the record file's name
    const Inspection foreign = inspect("foreign", vkit::buildBios(flash));
    EXPECT_EQ(foreign.status, 1);
    expectLines(foreign, {"not in the record's file (the utility refuses such an image)"});
}

TEST(VboardInspect, SurvivesTruncatedImagesAndShowsRealFirmware) {
    Bytes bios = vkit::buildBios(vkit::defaultBoard());
    // The record starts at 0x70026c in the BIOS part; keeping only 100 of its bytes also shortens
    // the volume below its stated length, and vboard must report both rather than crash.
    bios.resize(0x700000 + 0x26C + 100);  // cut inside the record
    const Inspection cut = inspect("cut", bios);
    EXPECT_EQ(cut.status, 1);
    expectLines(cut, {"(stated length runs past the image)", "descriptor record: none"});

    // A missing OVMF image fails the test in CI and skips it elsewhere, as the tool helpers do.
    if (!fs::exists("/usr/share/OVMF/OVMF_CODE_4M.fd")) {
        if (vtest::inCi()) FAIL() << "the ovmf package is not installed";
        GTEST_SKIP() << "the ovmf package is not installed";
    }
    const Inspection ovmf = inspect("ovmf", vtest::readFile("/usr/share/OVMF/OVMF_CODE_4M.fd"));
    // OVMF's volumes pass, but it carries no descriptor record, so the exit code is still 1.
    EXPECT_EQ(ovmf.status, 1);
    expectLines(ovmf, {"  00000000  length 00348000  header ok  files ok  file system FFSv2", "all volumes: ok",
                       "descriptor record: none"});
}

}  // namespace
