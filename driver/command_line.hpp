// The command line: a file name, then options that set bits of the two
// option bytes of the state.
#pragma once

#include <optional>
#include <string_view>

#include "core/flash_state.hpp"

namespace vq {

enum class OptionByte { optionFlags, extraFlags };

// What one accepted option does: the bits it sets in one option byte (no
// bits for the options that are accepted and change nothing).
struct OptionEffect {
    OptionByte byte;
    u8 bits;
};

// The row of the option table the argument matches, first match winning.
std::optional<OptionEffect> matchOption(std::string_view argument);

// "/?", "-?", "/h", "-h", "/H" or "-H".
bool isHelpArgument(std::string_view argument);

// Shows the usage screen when asked to, refuses an unknown option with
// "!!! Invalid command !!!", and otherwise sets the option bytes and returns.
void readCommandLine(Program& program);

}  // namespace vq
