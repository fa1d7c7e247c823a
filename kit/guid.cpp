/*
 * Formats the 16 bytes as uppercase registry text: each byte's two hex digits go to its
 * textPosition, and every other character stays a dash.
 */
#include "kit/guid.hpp"

#include <cstdio>

namespace vkit {

std::string Guid::text() const {
    std::string text(36, '-');
    for (std::size_t i = 0; i < 16; ++i) {
        char pair[3];
        std::snprintf(pair, sizeof pair, "%02X", bytes[i]);
        text[textPosition[i]] = pair[0];
        text[textPosition[i] + 1] = pair[1];
    }
    return text;
}

}  // namespace vkit
