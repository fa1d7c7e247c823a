/*
 * Converts between byte strings and UTF-8 text that holds one code point per byte, from U+0000 to
 * U+00FF. byteText always succeeds. textBytes accepts only what byteText can produce, so decoding
 * an encoded string gives back the same bytes.
 */
#include "sim/byte_text.hpp"

namespace vsim {

std::string byteText(std::string_view bytes) {
    std::string text;
    text.reserve(bytes.size());
    for (const char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        if (b < 0x80) {
            text += c;
        } else {
            // Example: byte 0xE9 becomes 0xC3 0xA9; bytes below 0x80 stay as they are.
            text += static_cast<char>(0xC0 | (b >> 6));
            text += static_cast<char>(0x80 | (b & 0x3F));
        }
    }
    return text;
}

std::vector<std::string> byteTexts(const std::vector<std::string>& byteStrings) {
    std::vector<std::string> texts;
    texts.reserve(byteStrings.size());
    for (const std::string& bytes : byteStrings) texts.push_back(byteText(bytes));
    return texts;
}

std::optional<std::string> textBytes(std::string_view text) {
    std::string bytes;
    bytes.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto lead = static_cast<unsigned char>(text[i]);
        if (lead < 0x80) {
            bytes += text[i];
            continue;
        }
        // Only the two-byte forms of U+0080 to U+00FF: lead bytes 0xC2 and 0xC3.
        if ((lead != 0xC2 && lead != 0xC3) || i + 1 >= text.size()) return std::nullopt;
        const auto next = static_cast<unsigned char>(text[++i]);
        if ((next & 0xC0) != 0x80) return std::nullopt;
        // Example: 0xC3 0xA9 gives (0x03 << 6) | 0x29, which is 0xE9.
        bytes += static_cast<char>(((lead & 0x03) << 6) | (next & 0x3F));
    }
    return bytes;
}

}  // namespace vsim
