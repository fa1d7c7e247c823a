// What a user who flashes a board is promised, checked on a finished update
// run: either the flash holds the new image, verified, and the screen shows
// the completion line; or the screen shows a failure message, the run ends
// without success and without the completion line. A refusal (no erase and
// no write through either flash interface) leaves every chip byte-identical.
// No run ends in a board fault.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "sim/virtual_board.hpp"

namespace vtest {

using ChipBytes = std::vector<std::vector<vq::u8>>;

// The chips' contents, in chip order.
ChipBytes chipBytes(vsim::VirtualBoard& board);

enum class Verdict {
    updated,   // the completion line, exit code 0, the chips as the update must leave them
    refused,   // a failure message and a failing exit before any erase or write; the chips as they were
    reported,  // a failure message and a failing exit after the flash was touched
};

const char* verdictName(Verdict verdict);

// What a run is held to: the chips before it, and a judge of the chips after
// a completed update.
struct Promise {
    ChipBytes before;
    std::function<testing::AssertionResult(const ChipBytes& after)> holdsUpdate;
};

// A judge that wants exactly these chips.
std::function<testing::AssertionResult(const ChipBytes&)> chipsEqual(ChipBytes expected);

// Checks a run made with /NR, so that a completed update returns to DOS
// with exit code 0, and answers which way it ended.
testing::AssertionResult keepsThePromise(vsim::VirtualBoard& board, const vsim::RunResult& result,
                                         const Promise& promise, Verdict& verdict);

// The last failure message on the screen ("!!" ... ), or empty.
std::string failureMessage(vsim::VirtualBoard& board);

}  // namespace vtest
