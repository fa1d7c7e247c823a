/*
 * Turns the arguments after the file name into bits of the state's two option bytes by looking
 * each one up in a fixed table of slash and backslash options. readCommandLine passes each
 * argument to matchOption, which walks the table in order and returns the first matching row's
 * effect. That effect names the byte and the bits to OR into it. Bits only accumulate, so a
 * repeated option changes nothing and no option clears another.
 */
#include "driver/command_line.hpp"

#include <array>

#include "core/console.hpp"
#include "core/exits.hpp"

namespace vq {

namespace {

// Slash options must be one of their forms exactly; backslash options only
// have to begin with the text.
enum class Match { exact, prefix };

struct OptionRow {
    std::string_view text;
    Match match;
    OptionEffect effect;
};

// Each builds an effect aimed at one byte; options(0) makes the rows such as /d and /E that are
// accepted but set nothing.
constexpr OptionEffect options(u8 bits) { return {OptionByte::optionFlags, bits}; }
constexpr OptionEffect extras(u8 bits) { return {OptionByte::extraFlags, bits}; }

// Tried in this order; the first row that matches wins.
constexpr auto optionTable = std::to_array<OptionRow>({
    {"/s", Match::exact, options(optionSave)},
    {"/S", Match::exact, options(optionSave)},
    {"/c", Match::exact, options(optionClearDmi)},
    {"/C", Match::exact, options(optionClearDmi)},
    {"/d", Match::exact, options(0)},
    {"/D", Match::exact, options(0)},
    {"/e", Match::exact, options(0)},
    {"/E", Match::exact, options(0)},
    {"/nr", Match::exact, options(optionNoReboot)},
    {"/NR", Match::exact, options(optionNoReboot)},
    {"/x", Match::exact, options(optionSkipVolumes)},
    {"/X", Match::exact, options(optionSkipVolumes)},
    {"/r", Match::exact, extras(extraReset)},
    {"/R", Match::exact, extras(extraReset)},
    {"\\NoId", Match::prefix, extras(extraNoId)},
    {"\\NoOemId", Match::prefix, extras(extraNoOemId)},
    {"\\Sphy", Match::prefix, options(optionSave)},
});

bool matches(const OptionRow& row, std::string_view argument) {
    // A prefix row takes any tail, so "\NoIdXYZ" matches "\NoId", while "/sx" matches no exact row
    // and is refused.
    return row.match == Match::exact ? argument == row.text : argument.starts_with(row.text);
}

}  // namespace

std::optional<OptionEffect> matchOption(std::string_view argument) {
    for (const OptionRow& row : optionTable)
        if (matches(row, argument)) return row.effect;
    return std::nullopt;
}

bool isHelpArgument(std::string_view argument) {
    constexpr std::array<std::string_view, 6> help{"/?", "-?", "/h", "-h", "/H", "-H"};
    for (const std::string_view h : help)
        if (argument == h) return true;
    return false;
}

void readCommandLine(Program& program) {
    const int count = program.argumentCount;
    // Only a lone help argument counts here; in "file /?" the "/?" comes after the file name and
    // is refused as an invalid command.
    if (count == 0 || (count == 1 && isHelpArgument(program.arguments[0]))) showUsage(program);
    // The first argument is always the file name; options follow it.
    for (int i = 1; i < count; ++i) {
        const std::optional<OptionEffect> effect = matchOption(program.arguments[i]);
        if (!effect) {
            putLine(program, "!!! Invalid command !!!");
            finish(program, exitFailure);
        }
        // For example, /nr ORs optionNoReboot into optionFlags, and \NoId ORs extraNoId into
        // extraFlags.
        u8& byte = effect->byte == OptionByte::optionFlags ? program.state.optionFlags : program.state.extraFlags;
        byte |= effect->bits;
    }
}

}  // namespace vq
