// vboard inspect on the items an update carries: where they lie in an image,
// and what the carry-over steps would bring from a board's flash.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include "kit/default_board.hpp"
#include "tests/oracle_tools.hpp"

namespace {

namespace fs = std::filesystem;

// Finds vboard in the same directory as the running test binary by reading the /proc/self/exe
// link, so the tests need a Linux /proc and a vboard built next to them.
fs::path vboard() { return fs::read_symlink("/proc/self/exe").parent_path() / "vboard"; }

// What one vboard inspect run left behind: its exit code, or -1 when it did not exit normally, and
// the text runTool captured.
struct Inspection {
    int status;
    std::string output;
};

// Each name gets its own scratch directory and a fresh default board. The board directory is
// removed before init so that nothing from an earlier run can shape what inspect reports.
Inspection inspectWithBoard(const std::string& name, const vkit::Bytes& image) {
    const fs::path scratch = vtest::scratchDirectory("carry-inspect-" + name);
    const fs::path board = scratch / "board";
    fs::remove_all(board);
    const vtest::ToolRun init = vtest::runTool(vtest::quoted(vboard()) + " init " + vtest::quoted(board) + " --preset default");
    // EXPECT rather than ASSERT, because gtest's ASSERT macros only work in functions that return
    // void. A failed init is reported, and inspect still runs so its output shows up in the
    // failure message.
    EXPECT_EQ(init.status, 0) << init.output;
    const fs::path file = scratch / (name + ".bin");
    vtest::writeFile(file, image);
    const vtest::ToolRun run =
        vtest::runTool(vtest::quoted(vboard()) + " inspect " + vtest::quoted(file) + " --board " + vtest::quoted(board));
    // WIFEXITED and WEXITSTATUS unpack the wait status. A run killed by a signal becomes -1, which
    // can never match the 0 or 1 the tests expect.
    return {WIFEXITED(run.status) ? WEXITSTATUS(run.status) : -1, run.output};
}

void expectLines(const Inspection& seen, std::initializer_list<const char*> lines) {
    // Each line only has to appear somewhere in the output, in any order. Every missing line is
    // reported on its own, followed by the whole output.
    for (const char* line : lines) EXPECT_NE(seen.output.find(line), std::string::npos) << line << "\n" << seen.output;
}

TEST(VboardInspectCarried, ShowsWhatAReleaseImageWouldTakeFromTheDefaultBoard) {
    // A flash built from the release identity is fed to the default board. In each "->" line the
    // image's value is on the left and the board flash's value is on the right, as the GbE lines
    // show: the image's MAC comes first.
    const Inspection seen = inspectWithBoard("release", vkit::buildFlash(vkit::defaultBoard(vkit::defaultBoardParts(vkit::releaseIdentity()))));
    EXPECT_EQ(seen.status, 0) << seen.output;
    expectLines(seen, {"carried items (filled in from the board's flash by an update):",
                       "  area \"imd$\": 256 bytes at 00f00064 in file 2783C0B7-3091-424C-8424-6DD3E1222454, no checksum attribute: 54 6f 20 42",
                       "  area \"oa3$\": 64 bytes at 00f00184 in file 946DBEAF-9D97-4C9A-BECC-EB60D030147D, checksum attribute",
                       "  GbE region: 8192 bytes at 007fe000: MAC 88:88:88:88:87:88",
                       "  board data: ff ff ff ff ff ff ff ff ff ff ff ff ff ff ff ff ...  ->  56 51 42 44",
                       "  area \"imd$\": 54 6f 20 42 65 20 46 69 6c 6c 65 64 20 42 79 20 ...  ->  56 65 6c 71 75 61 72 64",
                       "  OEM data: 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00  ->  56 51 2d 4f 45 4d 2d 44 41 54 41 2d 30 30 30 31",
                       "  GbE region: MAC 88:88:88:88:87:88  ->  MAC 02:56:51:00:00:01"});
}

TEST(VboardInspectCarried, ShowsTheRefusalThatWouldEndTheUpdate) {
    vkit::BoardParts parts = vkit::defaultBoardParts(vkit::releaseIdentity());
    // Only the image's identity record gets another OEM id; the board keeps its own.
    parts.fid.oemId = "OTHERS";
    const Inspection seen = inspectWithBoard("other-oem", vkit::buildFlash(vkit::defaultBoard(parts)));
    // Exit code 1 is the refusal. The carried list is then replaced by a "nothing" line instead of
    // showing any carried values.
    EXPECT_EQ(seen.status, 1);
    expectLines(seen, {"refuses the image", "!!! OEMID Mismatch !!!", "carried from the board's flash:\n  nothing: the board refuses the image"});
}

}  // namespace
