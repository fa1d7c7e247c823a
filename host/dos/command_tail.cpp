#include "host/dos/command_tail.hpp"

namespace vqdos {

std::size_t splitCommandTail(std::span<const unsigned char> tail, std::span<char> storage,
                             std::span<const char*> words) {
    if (tail.empty()) return 0;
    // The length byte counts the characters; a carriage return ends them
    // early. Neither runs past the 127 bytes after it.
    std::size_t length = tail[0];
    if (length > tail.size() - 1) length = tail.size() - 1;
    std::size_t end = 1;
    while (end <= length && tail[end] != '\r') ++end;

    std::size_t count = 0;
    std::size_t used = 0;
    std::size_t at = 1;
    auto blank = [](unsigned char c) { return c == ' ' || c == '\t'; };
    while (true) {
        while (at < end && blank(tail[at])) ++at;
        if (at >= end) break;
        // One word: its bytes go to storage while it fits; a word that does
        // not fit whole is dropped, and so is every word after it.
        const std::size_t start = used;
        bool fits = true;
        auto put = [&](char c) {
            if (used + 1 < storage.size()) storage[used++] = c;
            else fits = false;
        };
        bool quoted = false;
        while (at < end && (quoted || !blank(tail[at]))) {
            std::size_t backslashes = 0;
            while (at < end && tail[at] == '\\') ++backslashes, ++at;
            if (at < end && tail[at] == '"') {
                for (std::size_t i = 0; i < backslashes / 2; ++i) put('\\');
                if (backslashes % 2 == 1) put('"');
                else quoted = !quoted;
                ++at;
            } else {
                for (std::size_t i = 0; i < backslashes; ++i) put('\\');
                if (at < end && (quoted || !blank(tail[at]))) put(static_cast<char>(tail[at++]));
            }
        }
        if (!fits || count == words.size() || used >= storage.size()) break;
        storage[used++] = '\0';
        words[count++] = storage.data() + start;
    }
    return count;
}

std::size_t environmentBytes(std::span<const unsigned char> controlBlock) {
    if (controlBlock.size() < 5 || (controlBlock[0] != 'M' && controlBlock[0] != 'Z')) return 0;
    const std::size_t bytes = std::size_t(controlBlock[3] | controlBlock[4] << 8) * 16;
    return bytes < 0x8000 ? bytes : 0x8000;
}

std::string_view programPathFromEnvironment(std::span<const unsigned char> environment) {
    // Skip NAME=value strings up to the empty one that ends them.
    std::size_t at = 0;
    while (at < environment.size() && environment[at] != 0) {
        while (at < environment.size() && environment[at] != 0) ++at;
        ++at;
    }
    // An empty environment is a lone zero (some DOS versions write two).
    if (at >= environment.size()) return {};
    ++at;
    if (at + 2 > environment.size()) return {};
    const unsigned count = environment[at] | (environment[at + 1] << 8);
    if (count == 0) return {};
    at += 2;
    std::size_t end = at;
    while (end < environment.size() && environment[end] != 0) ++end;
    if (end >= environment.size()) return {};
    return {reinterpret_cast<const char*>(environment.data() + at), end - at};
}

}  // namespace vqdos
