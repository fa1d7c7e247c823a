#include "image/bdr_locate.hpp"

#include <algorithm>
#include <cstring>

#include "core/bytes.hpp"
#include "edition/edition.hpp"
#include "image/bdr_record.hpp"
#include "image/firmware_volume.hpp"
#include "image/walk_memo.hpp"
#include "service/find_tag.hpp"

namespace vq {

namespace {

constexpr u32 candidateStep = 0x1000;

bool marked(std::span<const u8> volume, std::size_t tag) {
    return fits(volume, tag + BdrRecord::markerOffset, 2) && le16(volume, tag + BdrRecord::markerOffset) == bdrMarker;
}

// The record's name and fixed part can be read without leaving the buffer.
bool readable(std::span<const u8> volume, std::size_t tag) {
    return tag >= bdrOffsetInFile && BdrRecord::at(volume.subspan(tag)).has_value();
}

// A volume at `position` that passes imageVolumeValid, checked through the
// memo: candidates 4 KiB apart may overlap each other, and valid volumes
// may lie inside each other's headers.
bool candidateValid(WalkMemo& memo, std::size_t position) {
    return hasVolumeSignature(memo.image.subspan(position)) && rememberedVolumeValid(memo, position);
}

}  // namespace

BdrInVolume findVolumeBdr(std::span<const u8> volume, u32 length) {
    const std::size_t searched = std::min<std::size_t>(length, volume.size());
    std::size_t offset = 0;
    while (offset < searched) {
        // The span runs on to the end of the buffer, so a tag that begins
        // just below `searched` is still read whole.
        const auto hit = findTag(volume.subspan(offset), static_cast<u32>(searched - offset), "$BDR");
        if (!hit) break;
        const std::size_t tag = offset + *hit;
        if (!marked(volume, tag) || !readable(volume, tag)) {
            offset = tag + 1;
            continue;
        }
        const bool named = std::memcmp(volume.data() + tag - bdrOffsetInFile, bdrFileGuid.data(), bdrFileGuid.size()) == 0;
        return {named ? BdrFound::inBdrFile : BdrFound::inOtherFile, tag};
    }
    return {};
}

RomBdrPlace locateRomBdr(Machine& machine, u32 romSize) {
    u64 distance = candidateStep;
    while (distance <= romSize) {
        const u32 start = static_cast<u32>(addressSpaceTop - distance);
        const std::span<const u8> window = machine.map(start, static_cast<u32>(distance));
        if (!hasVolumeSignature(window) || !volumeValid(window)) {
            distance += candidateStep;
            continue;
        }
        const u32 stated = static_cast<u32>(volumeLength(window));
        // Never searched past the top of the address space, in either edition.
        const u32 length = static_cast<u32>(std::min<u64>(stated, distance));
        const BdrInVolume hit = findVolumeBdr(window, length);
        if (hit.found != BdrFound::none)
            return {hit.found, start, start + static_cast<u32>(hit.offset), window.subspan(hit.offset)};
        // Edition 0.62 goes on one whole volume length below a volume without
        // a record, so volumes that begin inside that span are never looked
        // at; edition 0.65 looks at every 4 KiB boundary.
        distance += edition::is62 && stated != 0 ? u64{stated} : u64{candidateStep};
    }
    return {};
}

FileBdrPlace locateFileBdr(std::span<const u8> image) {
    WalkMemo memo{image};
    std::size_t position = 0;
    while (position < image.size()) {
        const std::span<const u8> here = image.subspan(position);
        if (!candidateValid(memo, position)) {
            position += candidateStep;
            continue;
        }
        const u32 length = static_cast<u32>(volumeLength(here));
        const BdrInVolume hit = findVolumeBdr(here, length);
        if (hit.found != BdrFound::none) return {hit.found, position, position + hit.offset};
        position += length != 0 ? length : candidateStep;
    }
    return {};
}

}  // namespace vq
