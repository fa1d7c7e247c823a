#include "sim/run_summary.hpp"

#include "sim/board_directory.hpp"

namespace vsim {

namespace {

// The last row with anything on it: where the program put its last message.
std::string lastMessageRow(std::span<const u8> screen) {
    const std::string text = withoutEmptyBottomRows(screenText(screen));
    if (text.empty()) return "";
    const std::size_t start = text.rfind('\n', text.size() - 2);
    std::string row = text.substr(start == std::string::npos ? 0 : start + 1);
    row.pop_back();
    row.erase(0, row.find_first_not_of(' '));
    return row;
}

std::string ending(Outcome outcome) {
    switch (outcome) {
        case Outcome::exit: return "exit";
        case Outcome::reset: return "ended in a reset";
        case Outcome::globalReset: return "ended in a global reset";
        case Outcome::powerOff: return "ended in a power-off";
        case Outcome::waitingForKey: return "is left waiting for a key that never comes";
        case Outcome::halted: return "halted";
    }
    return outcomeName(outcome);
}

}  // namespace

std::string withoutEmptyBottomRows(const std::string& screenText) {
    std::size_t end = screenText.size();
    while (end > 0 && screenText[end - 1] == '\n' && (end == 1 || screenText[end - 2] == '\n')) --end;
    return screenText.substr(0, end);
}

std::string runSummary(const RunResult& result, int status, std::size_t boardFaults, std::span<const u8> screen) {
    std::string line;
    if (result.outcome == Outcome::exit) {
        if (result.exitCode == 0 && boardFaults == 0) return "";
        line = "exit code " + std::to_string(result.exitCode);
        const std::string message = lastMessageRow(screen);
        if (!message.empty()) line += ": " + message;
    } else {
        line = ending(result.outcome);
    }
    if (boardFaults != 0) line += ", with " + std::to_string(boardFaults) + (boardFaults == 1 ? " board fault" : " board faults");
    return line + " (status " + std::to_string(status) + ")";
}

}  // namespace vsim
