/*
 * Runs a program entry on the board and turns how it ended into a process status. A run is
 * expected to end by the board throwing RunEnd; a plain return is recorded as a fault and reported
 * as exit code 0.
 */
#include "sim/virtual_board.hpp"

#include "sim/byte_text.hpp"

namespace vsim {

RunResult runOnBoard(VirtualBoard& board, ProgramEntry entry, const std::vector<std::string>& arguments) {
    std::vector<const char*> argv;
    for (const std::string& a : arguments) argv.push_back(a.c_str());
    // argv ends with a null pointer, as a C main expects. Its pointers borrow the strings of
    // arguments, which stay alive for the whole call.
    argv.push_back(nullptr);
    board.log().add(board.now(), "run", {{"arguments", byteTexts(arguments)}});
    try {
        entry(board, static_cast<int>(arguments.size()), argv.data());
        board.recordFault("the program returned without ending through the machine");
        return {Outcome::exit, 0};
    } catch (const RunEnd& end) {
        return {end.outcome, end.exitCode};
    }
}

}  // namespace vsim

namespace vsim {

int processStatus(const RunResult& result, bool boardFaults) {
    // A board fault outranks every outcome, even a clean exit.
    if (boardFaults) return statusBoardFault;
    switch (result.outcome) {
        case Outcome::exit: return result.exitCode;
        case Outcome::reset: return statusReset;
        case Outcome::globalReset: return statusGlobalReset;
        case Outcome::powerOff: return statusPowerOff;
        case Outcome::waitingForKey: return statusWaitingForKey;
        case Outcome::halted: return statusHalted;
        case Outcome::interrupted: return statusInterrupted;
    }
    return statusBoardError;
}

}  // namespace vsim
