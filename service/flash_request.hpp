// The FlashRequest: the 112-byte block through which every request goes to
// the firmware flash service, and through which the service answers.
//
// One block is allocated and zeroed at start-up and reused for every
// request. A request writes only its own fields; the others keep what the
// previous request or answer left there, and the firmware ignores them.
#pragma once

#include <array>
#include <cstring>
#include <span>
#include <string_view>

#include "core/bytes.hpp"

namespace vq {

using Tag = std::array<u8, 4>;

constexpr Tag makeTag(const char (&text)[5]) {
    return {static_cast<u8>(text[0]), static_cast<u8>(text[1]), static_cast<u8>(text[2]), static_cast<u8>(text[3])};
}

inline constexpr Tag probeTag = makeTag("$BDR");       // heads the probe
inline constexpr Tag dualBiosTag = makeTag("$RCH");    // heads the dual-BIOS query
inline constexpr Tag firstServiceTag = makeTag("$QXT"); // chosen by the first handshake answer
inline constexpr Tag secondServiceTag = makeTag("$QX1");// chosen by the second handshake answer
inline constexpr Tag partTag = makeTag("$FPS");         // the probe answer names the flash part

enum class RequestCode : u32 {
    probe = 0,
    queryDualBios = 1,
    read = 4,
    erase = 5,
    write = 6,
    begin = 7,
    end = 8,
    notify = 10,
};

class FlashRequest {
public:
    static constexpr u32 size = 112;
    static constexpr std::size_t tagOffset = 0;       // 4 characters: which kind of request
    static constexpr std::size_t subcodeOffset = 4;   // RequestCode
    static constexpr std::size_t statusOffset = 8;    // probe answer: a handshake; dual-BIOS query: 0 once answered
    static constexpr std::size_t errorOffset = 12;    // probe answer: 0
    static constexpr std::size_t addressOffset = 16;  // flash address; probe answer: the BIOS size
    static constexpr std::size_t lengthOffset = 20;   // byte count; probe answer: the block size
    static constexpr std::size_t bufferOffset = 24;   // memory address; probe answer: the flash size
    static constexpr std::size_t partTagOffset = 32;  // probe answer: "$FPS" when the part is known
    static constexpr std::size_t partNameOffset = 40; // probe answer: the part name, ending in a zero byte
    static constexpr std::size_t partNameBytes = size - partNameOffset;

    explicit FlashRequest(u8* block) : bytes_(block, size) {}

    void setTag(const Tag& tag) { std::memcpy(bytes_.data() + tagOffset, tag.data(), tag.size()); }
    void setSubcode(RequestCode code) { put32(bytes_, subcodeOffset, static_cast<u32>(code)); }
    void setStatus(u32 value) { put32(bytes_, statusOffset, value); }
    void setError(u32 value) { put32(bytes_, errorOffset, value); }
    void setAddress(u32 value) { put32(bytes_, addressOffset, value); }
    void setLength(u32 value) { put32(bytes_, lengthOffset, value); }
    void setBuffer(u32 value) { put32(bytes_, bufferOffset, value); }

    u32 status() const { return le32(bytes_, statusOffset); }
    u32 error() const { return le32(bytes_, errorOffset); }
    u32 address() const { return le32(bytes_, addressOffset); }
    u32 length() const { return le32(bytes_, lengthOffset); }
    u32 buffer() const { return le32(bytes_, bufferOffset); }

    bool namesPart() const { return std::memcmp(bytes_.data() + partTagOffset, partTag.data(), partTag.size()) == 0; }
    // The part name up to its zero byte; a name without one ends at the block's end.
    std::string_view partName() const;

private:
    std::span<u8, size> bytes_;
};

}  // namespace vq
