// velquard and velquard62 on Linux: the program runs on the virtual board
// that VELQUARD_BOARD names (or the default board), with the utility's own
// command line; afterwards the screen is printed and the board saved.
#include <unistd.h>

#include <cstdlib>
#include <exception>
#include <iostream>

#include "driver/velquard.hpp"
#include "edition/edition.hpp"
#include "sim/board_directory.hpp"
#include "sim/board_lock.hpp"
#include "sim/host_options.hpp"
#include "sim/interrupt.hpp"
#include "sim/run_summary.hpp"
#include "sim/terminal_output.hpp"

int main(int argc, char** argv) {
    using namespace vsim;
    const char* self = argc > 0 ? argv[0] : "velquard";
    if (const auto answer = hostAnswer({argv, argv + argc}, self, vq::edition::title)) {
        std::cout << *answer;
        return 0;
    }
    try {
        const std::string directory = boardDirectoryFromEnvironment();
        const BoardLock lock(directory);  // held until the run's record is saved
        std::unique_ptr<VirtualBoard> board = openBoard(directory);
        TerminalOutput out(STDOUT_FILENO, outputStyle(isatty(STDOUT_FILENO) == 1, std::getenv("TERM"), std::getenv("NO_COLOR")));
        if (out.style().live) board->setLiveScreen([&out](std::span<const u8> screen) { out.draw(screen); });
        board->setTerminalKeyboard(isatty(STDIN_FILENO) == 1);
        board->setInterrupt([flag = catchInterrupt()] { return *flag != 0; });
        out.begin();

        // A run that never gets as far as its own record (the host process
        // killed, the record not writable) must not leave the last one's.
        clearRunRecord(directory);
        const std::vector<std::string> arguments(argv, argv + argc);
        const RunResult result = runOnBoard(*board, vq::velquardMain, arguments);

        std::cout << out.finish(board->screen());
        if (result.outcome != Outcome::exit) std::cout << "[virtual board: " << outcomeName(result.outcome) << "]\n";
        for (const std::string& fault : board->faults()) std::cerr << self << ": board fault: " << fault << '\n';
        try {
            saveRun(*board, directory, result, arguments);
        } catch (const std::exception& e) {
            std::cerr << self << ": the run's record cannot be saved: " << e.what() << '\n';
            return statusBoardError;
        }
        const int status = processStatus(result, !board->faults().empty());
        const std::string summary = runSummary(result, status, board->faults().size(), board->screen(), fileFailure(board->log()));
        if (!summary.empty()) {
            std::cout << std::flush;  // the summary comes after the screen where both go to one place
            std::cerr << self << ": " << summary << '\n';
        }
        return status;
    } catch (const ConfigError& e) {
        std::cerr << self << ": " << e.what() << '\n';
    } catch (const std::exception& e) {
        std::cerr << self << ": the virtual board failed: " << e.what() << '\n';
    }
    return statusBoardError;
}
