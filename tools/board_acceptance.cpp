/*
 * Runs the utility's own flash read and image checks in-process on a board opened from a
 * directory, then reports whether the image was accepted and copies the utility's screen to the
 * output. The run stops after the checks with finish, so nothing is programmed. Acceptance needs
 * both things: the checks returning, and the run ending with the success exit code.
 */
#include "tools/board_acceptance.hpp"

#include "core/exits.hpp"
#include "driver/main_sequence.hpp"
#include "sim/board_directory.hpp"

namespace vboard {

namespace {

constexpr int firstRowAfterTitle = 2;

}  // namespace

bool reportAcceptance(const std::string& boardDirectory, const std::string& imageFile, std::ostream& out) {
    const std::unique_ptr<vsim::VirtualBoard> board = vsim::openBoard(boardDirectory);
    vq::u32 programSize = 0;
    bool accepted = false;
    const vsim::RunResult result = vsim::runOnBoard(
        *board,
        [&](vq::Machine& machine, int, const char* const* arguments) {
            // A clear screen, as the utility's start-up leaves it, so that
            // nothing the board's DOS screen holds reads as the utility's.
            machine.setVideoMode(3);
            // The argument count of 1 and arguments + 1 skip the program's own name, so the
            // utility sees only the image file.
            vq::Program program{machine, {}, 1, arguments + 1};
            vq::readFlashInformation(program);
            vq::acceptImage(program);
            // Reached only once both checks have returned; the size to program is taken here,
            // before finish ends the run.
            accepted = true;
            programSize = program.state.programSize;
            vq::finish(program, vq::exitSuccess);
        },
        {"velquard", imageFile});

    if (accepted && result.exitCode == vq::exitSuccess)
        out << "board " << boardDirectory << ": accepts the image; an update would program the top " << programSize
            << " bytes of the flash\n";
    else
        out << "board " << boardDirectory << ": refuses the image\n";
    out << "  the utility shows:\n";
    const std::string screen = vsim::screenText(board->screen());
    int row = 0;
    for (std::size_t at = 0; at < screen.size(); ++row) {
        const std::size_t end = screen.find('\n', at);
        const std::string line = screen.substr(at, end == std::string::npos ? std::string::npos : end - at);
        if (row >= firstRowAfterTitle && !line.empty()) out << "  " << line << '\n';
        if (end == std::string::npos) break;
        at = end + 1;
    }
    return accepted && result.exitCode == vq::exitSuccess;
}

}  // namespace vboard
