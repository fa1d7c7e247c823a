/*
 * Copies a text field into a record only when its length is exactly the field's width, so no
 * padding or terminator is ever written.
 */
#include "kit/text_field.hpp"

#include <algorithm>
#include <stdexcept>

namespace vkit {

void putText(std::span<u8> bytes, std::size_t offset, const std::string& text, std::size_t width, const char* what) {
    if (text.size() != width)
        throw std::invalid_argument(std::string(what) + " \"" + text + "\" must have " + std::to_string(width) +
                                    " characters");
    std::copy(text.begin(), text.end(), bytes.begin() + static_cast<std::ptrdiff_t>(offset));
}

}  // namespace vkit
