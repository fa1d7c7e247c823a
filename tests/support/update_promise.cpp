/*
 * Judges a finished update run against its promise. keepsThePromise first rejects board faults and
 * power cuts, then reads the screen. A completion line means the run must exit with code 0 and the
 * flash must hold the update. Otherwise a failure message marked with !! must be shown and the run
 * must exit nonzero, and the verdict tells whether anything was programmed.
 */
#include "tests/support/update_promise.hpp"

#include <sstream>

#include "tests/support/board_fixture.hpp"
#include "tests/support/update_run.hpp"

namespace vtest {

namespace {

constexpr const char* completionLine = "*** SPI Flash BIOS Update is Completed ***";

bool screenHolds(vsim::VirtualBoard& board, const std::string& text) {
    for (int row = 0; row < 25; ++row)
        if (rowOf(board, row).find(text) != std::string::npos) return true;
    return false;
}

std::string endingText(const vsim::RunResult& result) {
    std::string text = vsim::outcomeName(result.outcome);
    // The exit code is appended only when the run ended by exiting.
    if (result.outcome == vsim::Outcome::exit) text += " " + std::to_string(result.exitCode);
    return text;
}

}  // namespace

ChipBytes chipBytes(vsim::VirtualBoard& board) {
    ChipBytes chips;
    for (const vsim::Chip& chip : board.chips()) chips.push_back(chip.bytes);
    return chips;
}

const char* verdictName(Verdict verdict) {
    switch (verdict) {
        case Verdict::updated: return "updated";
        case Verdict::refused: return "refused";
        case Verdict::reported: return "reported";
    }
    // Reached only for a value outside the enumerators.
    return "?";
}

std::function<testing::AssertionResult(const ChipBytes&)> chipsEqual(ChipBytes expected) {
    return [expected = std::move(expected)](const ChipBytes& after) {
        if (after.size() != expected.size()) return testing::AssertionFailure() << "another number of chips";
        for (std::size_t chip = 0; chip < after.size(); ++chip) {
            if (after[chip] == expected[chip]) continue;
            std::size_t first = 0;
            while (after[chip][first] == expected[chip][first]) ++first;
            std::size_t last = after[chip].size() - 1;
            while (after[chip][last] == expected[chip][last]) --last;
            std::ostringstream text;
            // Only the first differing chip is reported, with the span from its first to its last
            // differing byte.
            text << "chip " << chip << " differs from the expected flash from 0x" << std::hex << first << " to 0x" << last;
            return testing::AssertionFailure() << text.str();
        }
        return testing::AssertionSuccess();
    };
}

std::string failureMessage(vsim::VirtualBoard& board) {
    std::string message;
    for (int row = 0; row < 25; ++row) {
        const std::string text = rowOf(board, row);
        // The last row holding !! wins, taken without its leading blanks.
        if (text.find("!!") != std::string::npos) message = text.substr(text.find_first_not_of(' '));
    }
    return message;
}

testing::AssertionResult keepsThePromise(vsim::VirtualBoard& board, const vsim::RunResult& result,
                                         const Promise& promise, Verdict& verdict) {
    // run.json's faults and the event log's board-fault entries say the same.
    if (!board.faults().empty() || !board.log().ofKind("board-fault").empty())
        return testing::AssertionFailure() << "board fault: "
                                           << (board.faults().empty() ? std::string("in the event log") : board.faults().front())
                                           << "\n" << screenOf(board);
    // A power cut in the run fails the check whatever the screen shows.
    if (!board.log().ofKind("power-cut").empty()) return testing::AssertionFailure() << "the power was cut in the run";
    const ChipBytes after = chipBytes(board);

    if (screenHolds(board, completionLine)) {
        // The verdict is set before the remaining checks, so the caller learns the case even when
        // the assertion fails.
        verdict = Verdict::updated;
        if (result.outcome != vsim::Outcome::exit || result.exitCode != 0)
            return testing::AssertionFailure() << "completed, but ended " << endingText(result);
        if (!failureMessage(board).empty())
            return testing::AssertionFailure() << "completed beside a failure message:\n" << screenOf(board);
        if (testing::AssertionResult holds = promise.holdsUpdate(after); !holds)
            return testing::AssertionFailure() << "completed, but the flash does not hold the update: " << holds.message()
                                               << "\n" << screenOf(board);
        return testing::AssertionSuccess();
    }

    if (failureMessage(board).empty())
        return testing::AssertionFailure() << "no completion line and no failure message, ended " << endingText(result)
                                           << ":\n" << screenOf(board);
    // A failure must end in an ordinary exit with a nonzero code; a zero code or any other outcome
    // fails.
    if (result.outcome != vsim::Outcome::exit || result.exitCode == 0)
        return testing::AssertionFailure() << "a failure ended " << endingText(result) << ":\n" << screenOf(board);
    // When nothing was programmed, the chips must match the flash from before the run byte for
    // byte; once programming began, a reported failure leaves the flash unchecked.
    if (nothingProgrammed(board)) {
        verdict = Verdict::refused;
        if (after != promise.before)
            return testing::AssertionFailure() << "refused before programming, but a chip changed:\n" << screenOf(board);
    } else {
        verdict = Verdict::reported;
    }
    return testing::AssertionSuccess();
}

}  // namespace vtest
