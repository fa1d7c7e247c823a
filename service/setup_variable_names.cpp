/*
 * Converts and compares firmware variable names held as little-endian 16-bit characters.
 * charactersBeforeZero bounds each name by its zero character, the limit and the span's size;
 * narrowName and copyWideName copy that many characters, and isListedVariable and isBlank test
 * 8-bit names and data.
 */
#include "service/setup_variable_names.hpp"

#include <algorithm>
#include <cstring>

#include "core/bytes.hpp"

namespace vq {

namespace {

// How many characters of `name` come before its zero character, at most `limit`.
std::size_t charactersBeforeZero(std::span<const u8> name, std::size_t limit) {
    // A trailing odd byte is not a character: a 7-byte span holds 3 characters.
    const std::size_t available = std::min(limit, name.size() / 2);
    std::size_t count = 0;
    while (count < available && le16(name, 2 * count) != 0) ++count;
    return count;
}

}  // namespace

void narrowName(std::span<u8> destination, std::span<const u8> name, std::size_t limit) {
    const std::size_t count = std::min(charactersBeforeZero(name, limit), destination.size());
    for (std::size_t i = 0; i < count; ++i) destination[i] = name[2 * i];
    // The zero goes in only when the name ended before the limit and there is room: a 40-character
    // name at limit 40 gets none.
    if (count < limit && count < destination.size()) destination[count] = 0;
}

void copyWideName(std::span<u8> destination, std::span<const u8> name, std::size_t limit) {
    const std::size_t count = std::min(charactersBeforeZero(name, limit), destination.size() / 2);
    // Element by element: the save copies a name onto itself.
    for (std::size_t i = 0; i < 2 * count; ++i) destination[i] = name[i];
    // Needs two free bytes after the copied characters to hold the 16-bit zero.
    if (count < limit && 2 * count + 2 <= destination.size()) put16(destination, 2 * count, 0);
}

bool isListedVariable(const FlashState& state, std::span<const u8> name) {
    // A name with no zero byte counts its whole span.
    const auto length = static_cast<std::size_t>(std::find(name.begin(), name.end(), u8{0}) - name.begin());
    return std::any_of(state.keptVariables.begin(), state.keptVariables.end(), [&](const char* listed) {
        return std::strlen(listed) == length && std::memcmp(listed, name.data(), length) == 0;
    });
}

bool isBlank(std::span<const u8> bytes) {
    return std::all_of(bytes.begin(), bytes.end(), [](u8 b) { return b == 0; });
}

}  // namespace vq
