// Names of firmware variables: 16-bit characters as the firmware gives them,
// and the list of variables the update keeps.
#pragma once

#include <span>

#include "core/flash_state.hpp"

namespace vq {

// Both copy characters of `name` until a zero character or `limit`
// characters, and end the destination with a zero when fewer than `limit`
// were copied. Neither reads or writes outside the spans it is given.
// narrowName keeps only each character's low byte.
void narrowName(std::span<u8> destination, std::span<const u8> name, std::size_t limit);
void copyWideName(std::span<u8> destination, std::span<const u8> name, std::size_t limit);

// True when the 8-bit name (ending at its zero byte or at the span's end)
// equals a listed name exactly, letter case included.
bool isListedVariable(const FlashState& state, std::span<const u8> name);

// True when every byte is 0.
bool isBlank(std::span<const u8> bytes);

}  // namespace vq
