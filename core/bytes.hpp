// Little-endian access to firmware records held in byte spans.
//
// Every read an input controls goes through these: the caller checks that
// the field fits (fits()) and gets the documented "not found" answer when it
// does not; reading past the span is never an option.
#pragma once

#include <cstddef>
#include <cstring>
#include <span>

#include "core/machine.hpp"

namespace vq {

inline bool fits(std::span<const u8> bytes, std::size_t offset, std::size_t width) {
    return offset <= bytes.size() && width <= bytes.size() - offset;
}

inline u8 le8(std::span<const u8> bytes, std::size_t offset) { return bytes[offset]; }

inline u16 le16(std::span<const u8> bytes, std::size_t offset) {
    return static_cast<u16>(bytes[offset] | (bytes[offset + 1] << 8));
}

inline u32 le24(std::span<const u8> bytes, std::size_t offset) {
    return static_cast<u32>(bytes[offset]) | (static_cast<u32>(bytes[offset + 1]) << 8) |
           (static_cast<u32>(bytes[offset + 2]) << 16);
}

inline u32 le32(std::span<const u8> bytes, std::size_t offset) {
    return static_cast<u32>(bytes[offset]) | (static_cast<u32>(bytes[offset + 1]) << 8) |
           (static_cast<u32>(bytes[offset + 2]) << 16) | (static_cast<u32>(bytes[offset + 3]) << 24);
}

inline u64 le64(std::span<const u8> bytes, std::size_t offset) {
    return static_cast<u64>(le32(bytes, offset)) | (static_cast<u64>(le32(bytes, offset + 4)) << 32);
}

inline void put16(std::span<u8> bytes, std::size_t offset, u16 value) {
    bytes[offset] = static_cast<u8>(value);
    bytes[offset + 1] = static_cast<u8>(value >> 8);
}

inline void put32(std::span<u8> bytes, std::size_t offset, u32 value) {
    bytes[offset] = static_cast<u8>(value);
    bytes[offset + 1] = static_cast<u8>(value >> 8);
    bytes[offset + 2] = static_cast<u8>(value >> 16);
    bytes[offset + 3] = static_cast<u8>(value >> 24);
}

inline void put64(std::span<u8> bytes, std::size_t offset, u64 value) {
    put32(bytes, offset, static_cast<u32>(value));
    put32(bytes, offset + 4, static_cast<u32>(value >> 32));
}

// Four raw characters compared as bytes, as firmware tags are.
inline bool hasTag(std::span<const u8> bytes, std::size_t offset, const char (&tag)[5]) {
    return fits(bytes, offset, 4) && std::memcmp(bytes.data() + offset, tag, 4) == 0;
}

}  // namespace vq
