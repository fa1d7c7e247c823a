// Byte strings from the program (its arguments, the file names it opens) in
// the board's JSON files. DOS hands a program bytes, not UTF-8, so each byte
// is written as the character with the same code (U+0000 to U+00FF): any
// byte string is recorded, and read back, without loss.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vsim {

// The bytes as UTF-8 text, one character per byte.
std::string byteText(std::string_view bytes);
std::vector<std::string> byteTexts(const std::vector<std::string>& byteStrings);

// The bytes that a text written by byteText stands for; none when the text
// is not UTF-8 or holds a character above U+00FF.
std::optional<std::string> textBytes(std::string_view text);

}  // namespace vsim
