// One screen line put together from pieces, in a buffer of its own: the
// program composes its few messages with numbers in them without a heap
// string, so they read the same on every host.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

#include "core/machine.hpp"

namespace vq {

class LineText {
public:
    // Pieces past the end of a screen row are dropped; no message is that long.
    LineText& operator<<(std::string_view piece) {
        for (const char c : piece) put(c);
        return *this;
    }

    LineText& decimal(u32 value) {
        std::array<char, 10> digits{};
        std::size_t count = 0;
        do {
            digits[count++] = static_cast<char>('0' + value % 10);
            value /= 10;
        } while (value != 0);
        while (count > 0) put(digits[--count]);
        return *this;
    }

    // Eight upper-case hex digits, leading zeros kept.
    LineText& hex8(u32 value) {
        constexpr char hexDigits[] = "0123456789ABCDEF";
        for (int shift = 28; shift >= 0; shift -= 4) put(hexDigits[(value >> shift) & 15]);
        return *this;
    }

    std::string_view view() const { return {text_.data(), length_}; }

private:
    void put(char c) {
        if (length_ < text_.size()) text_[length_++] = c;
    }

    std::array<char, 80> text_{};
    std::size_t length_ = 0;
};

}  // namespace vq
