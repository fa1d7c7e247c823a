#include "service/service_anchor.hpp"

#include "core/bytes.hpp"
#include "service/find_tag.hpp"

namespace vq {

namespace {
constexpr u32 biosSegment = 0xF0000;
constexpr u32 biosSegmentBytes = 0x10000;
constexpr u32 searchLength = 0xFFFF;
}  // namespace

std::optional<ServiceAnchor> findServiceAnchor(Machine& machine) {
    const std::span<const u8> segment = machine.map(biosSegment, biosSegmentBytes);
    const std::optional<u32> offset = findTag(segment, searchLength, "$ASF");
    // An anchor so close to the segment's end that its port lies beyond it is no anchor.
    if (!offset || !fits(segment, *offset, ServiceAnchor::size)) return std::nullopt;
    return ServiceAnchor{biosSegment + *offset, le16(segment, *offset + ServiceAnchor::portOffset)};
}

}  // namespace vq
