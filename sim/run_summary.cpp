/*
 * Builds the one-line summary of a run from its outcome, the screen's last non-empty row and, for
 * a failed exit, the last file failure in the event log. fileFailure walks the log from its newest
 * entry. lastMessageRow depends on withoutEmptyBottomRows, which in turn depends on screenText
 * ending every row with a newline.
 */
#include "sim/run_summary.hpp"

#include <cstdio>

#include "sim/board_directory.hpp"
#include "sim/byte_text.hpp"

namespace vsim {

namespace {

// The last row with anything on it: where the program put its last message.
std::string lastMessageRow(std::span<const u8> screen) {
    const std::string text = withoutEmptyBottomRows(screenText(screen));
    if (text.empty()) return "";
    // After trimming, the text ends in exactly one newline, so searching from size()-2 skips it.
    // Example: "A\nB\n" finds the newline at 1 and keeps "B\n"; a single row "B\n" finds none and
    // keeps it whole.
    const std::size_t start = text.rfind('\n', text.size() - 2);
    std::string row = text.substr(start == std::string::npos ? 0 : start + 1);
    row.pop_back();
    // Only leading spaces remain to drop, because screenText already trims each row's trailing
    // ones.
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
        case Outcome::interrupted: return "interrupted by Ctrl-C: recorded as a power cut, the flash left as the run left it";
    }
    // Reached only for a value outside the listed enumerators.
    return outcomeName(outcome);
}

// A file name for a terminal: printable ASCII as it is, every other byte as \xNN.
std::string printableName(const std::string& recorded) {
    // A recorded name that textBytes decodes is shown byte by byte; otherwise the recorded text
    // itself is escaped.
    const std::string bytes = textBytes(recorded).value_or(recorded);
    std::string out;
    for (const char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        // The backslash is escaped too, so every \xNN in the output stands for exactly one byte.
        if (b >= 0x20 && b < 0x7F && b != '\\') {
            out += c;
        } else {
            char escaped[5];
            // Five bytes hold \xNN and the terminator.
            std::snprintf(escaped, sizeof escaped, "\\x%02X", b);
            out += escaped;
        }
    }
    return out;
}

}  // namespace

std::string fileFailure(const EventLog& log) {
    static const std::pair<const char*, const char*> verbs[] = {
        {"file-open", "cannot open"}, {"file-read", "cannot read"}, {"file-write", "cannot write"}};
    const std::vector<Json>& events = log.entries();
    // The newest open, read or write event decides the result; other kinds are passed over. If
    // that event has no reason, the result is empty rather than an older failure.
    for (auto it = events.rbegin(); it != events.rend(); ++it) {
        const std::string& kind = (*it)["kind"].get_ref<const std::string&>();
        // What the program does after a failure (closing, removing what it
        // wrote) tells nothing of why the run ended.
        if (kind == "file-close" || kind == "file-remove") continue;
        for (const auto& [k, verb] : verbs) {
            if (kind != k) continue;
            if (!it->contains("reason")) return "";
            return std::string(verb) + " " + printableName((*it)["name"].get<std::string>()) + ": " +
                   (*it)["reason"].get<std::string>();
        }
    }
    return "";
}

std::string withoutEmptyBottomRows(const std::string& screenText) {
    std::size_t end = screenText.size();
    while (end > 0 && screenText[end - 1] == '\n' && (end == 1 || screenText[end - 2] == '\n')) --end;
    return screenText.substr(0, end);
}

std::string runSummary(const RunResult& result, int status, std::size_t boardFaults, std::span<const u8> screen,
                       const std::string& fileCause) {
    std::string line;
    if (result.outcome == Outcome::exit) {
        // Only a clean exit without faults gets no line.
        if (result.exitCode == 0 && boardFaults == 0) return "";
        line = "exit code " + std::to_string(result.exitCode);
        const std::string message = lastMessageRow(screen);
        // The file cause is shown only for a nonzero code. With code 0 and board faults, the
        // screen row stands alone.
        if (result.exitCode != 0 && !fileCause.empty()) {
            line += ": " + fileCause;
            if (!message.empty()) line += "; the screen ends \"" + message + "\"";
        } else if (!message.empty()) {
            line += ": " + message;
        }
    } else {
        line = ending(result.outcome);
    }
    if (boardFaults != 0) line += ", with " + std::to_string(boardFaults) + (boardFaults == 1 ? " board fault" : " board faults");
    return line + " (status " + std::to_string(status) + ")";
}

}  // namespace vsim
