// A DOS program gets its command line as one string in the program segment
// prefix and its own path after the environment; these split them the way
// the usual DOS C runtimes do, over plain bytes so that tests run them on
// any host.
#pragma once

#include <cstddef>
#include <span>
#include <string_view>

namespace vqdos {

// The tail at PSP offset 80h: a length byte, then the characters, ended by a
// carriage return. Words are separated by spaces and tabs; double quotes
// group a word and are dropped; backslashes are literal except before a
// double quote, where 2n backslashes give n and the quote still groups, and
// 2n+1 give n and a literal quote. The words are written into `storage`, each
// ended by a zero, and their starts into `words`. Answers how many words
// there were (those that do not fit are dropped).
std::size_t splitCommandTail(std::span<const unsigned char> tail, std::span<char> storage,
                             std::span<const char*> words);

// How many bytes of the environment block a scan may read, from the memory
// control block in the paragraph before it: the size that block gives, at
// most DOS's 32 KiB. None where the paragraph is not a memory control block
// ("M" or "Z"), so a scan never reads past the block DOS made.
std::size_t environmentBytes(std::span<const unsigned char> controlBlock);

// The program's path from its environment block: the NAME=value strings end
// with an empty one, then a word count and the path. Empty when the block
// holds none (ended early, no count, no zero before the block ends).
std::string_view programPathFromEnvironment(std::span<const unsigned char> environment);

}  // namespace vqdos
