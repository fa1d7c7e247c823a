// Fixed-width character fields of firmware records: not terminated, exactly
// as wide as the record says.
#pragma once

#include <span>
#include <string>

#include "kit/guid.hpp"

namespace vkit {

// Throws std::invalid_argument naming `what` when `text` is not `width` characters.
void putText(std::span<u8> bytes, std::size_t offset, const std::string& text, std::size_t width, const char* what);

}  // namespace vkit
