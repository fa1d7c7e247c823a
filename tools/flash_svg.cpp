/*
 * Turns a FlashPicture, a size plus lanes of labelled areas, into standalone SVG text built by
 * hand. imagePicture fills three lanes from an image: descriptor regions; firmware volumes; and
 * the variable store, carried items and descriptor record. planPicture starts from that picture,
 * shifts it to the top of the largest chip and adds a lane per chip of erased and written blocks.
 * flashSvg scales every offset onto a fixed 1000-pixel width, so any flash size draws at the same
 * width, and writeSvg saves the text.
 */
#include "tools/flash_svg.hpp"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "core/bytes.hpp"
#include "image/bdr_locate.hpp"
#include "sim/variable_store.hpp"
#include "tools/descriptor_regions.hpp"
#include "tools/image_file_input.hpp"
#include "tools/inspect_volumes.hpp"
#include "tools/vboard_plan.hpp"
#include "tools/vboard_carried.hpp"

namespace vboard {

namespace {

constexpr int left = 170;       // the lanes' titles stand left of the flash
constexpr int width = 1000;     // the flash's whole size
constexpr int laneHeight = 44;
constexpr int laneGap = 14;
// Leaves room above the lanes for the title and the size line, which sit at y 24 and 42.
constexpr int top = 56;

struct KindLook {
    const char* name;  // the legend's words, and the class in the SVG
    const char* fill;
};

KindLook look(AreaKind kind) {
    switch (kind) {
        case AreaKind::region: return {"descriptor region", "#9ecae1"};
        case AreaKind::volume: return {"firmware volume", "#a1d99b"};
        case AreaKind::failingVolume: return {"firmware volume that fails its checks", "#fb6a4a"};
        case AreaKind::record: return {"descriptor record", "#6a51a3"};
        case AreaKind::carried: return {"carried from the board's flash", "#fd8d3c"};
        case AreaKind::variables: return {"variable store", "#fdd0a2"};
        case AreaKind::erased: return {"erased", "#bdbdbd"};
        case AreaKind::written: return {"written", "#3182bd"};
    }
    // Reached only for a value outside the listed kinds.
    return {"area", "#cccccc"};
}

// Replaces the characters that would end a text node or a double-quoted attribute, and turns
// anything outside printable ASCII into a question mark, so a byte from an image cannot break the
// file or its declared UTF-8 encoding.
std::string escaped(const std::string& text) {
    std::string out;
    for (const char c : text) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            default:
                // Only printable ASCII: names come from images and file names.
                out += (static_cast<unsigned char>(c) >= 0x20 && static_cast<unsigned char>(c) < 0x7F) ? c : '?';
        }
    }
    return out;
}

std::string hex(vq::u64 value) {
    char text[24];
    // At least eight hex digits and at most sixteen for a 64-bit value, which with the prefix and
    // terminator fit in 24 bytes.
    std::snprintf(text, sizeof text, "0x%08llX", static_cast<unsigned long long>(value));
    return text;
}

// Picks the largest unit that divides the size exactly: 16777216 gives "16 MiB" and 4096 gives "4
// KiB", while 1536 gives "1536 bytes" because it is no whole number of KiB.
std::string sizeText(vq::u64 bytes) {
    if (bytes >= 1024 * 1024 && bytes % (1024 * 1024) == 0) return std::to_string(bytes / (1024 * 1024)) + " MiB";
    if (bytes >= 1024 && bytes % 1024 == 0) return std::to_string(bytes / 1024) + " KiB";
    return std::to_string(bytes) + " bytes";
}

// Maps an offset to an x coordinate, clamped at the right edge: in a 16 MiB picture, offset 8 MiB
// lands at 170 + 500 = 670.
double at(vq::u64 offset, vq::u64 size) {
    return left + static_cast<double>(std::min(offset, size)) * width / static_cast<double>(size);
}

std::string number(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", value);
    return text;
}

}  // namespace

std::string flashSvg(const FlashPicture& picture) {
    // An empty picture is drawn as if it were one byte long, so at() never divides by zero.
    const vq::u64 size = std::max<vq::u64>(picture.size, 1);
    std::vector<AreaKind> used;
    for (const FlashLane& lane : picture.lanes)
        for (const FlashArea& area : lane.areas)
            if (std::find(used.begin(), used.end(), area.kind) == used.end()) used.push_back(area.kind);
    // Sorting by the enum's values makes the legend follow AreaKind's declared order, not the
    // order in which areas first appear.
    std::sort(used.begin(), used.end());

    // Each lane takes its height plus the gap, so two lanes end at 56 + 2 * 58 = 172. The ruler
    // hangs below that line, and the legend starts 40 pixels further down with 22 pixels per
    // entry.
    const int lanesBottom = top + static_cast<int>(picture.lanes.size()) * (laneHeight + laneGap);
    const int legendTop = lanesBottom + 40;
    const int height = legendTop + static_cast<int>(used.size()) * 22 + 20;
    const int fullWidth = left + width + 40;

    std::string svg = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    svg += "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + std::to_string(fullWidth) + "\" height=\"" +
           std::to_string(height) + "\" viewBox=\"0 0 " + std::to_string(fullWidth) + " " + std::to_string(height) +
           "\" font-family=\"sans-serif\" font-size=\"12\">\n";
    svg += "<rect width=\"100%\" height=\"100%\" fill=\"white\"/>\n";
    svg += "<text x=\"10\" y=\"24\" font-size=\"16\" font-weight=\"bold\">" + escaped(picture.title) + "</text>\n";
    svg += "<text x=\"10\" y=\"42\">" + sizeText(picture.size) + " to scale, offset 0 at the left</text>\n";

    for (std::size_t i = 0; i < picture.lanes.size(); ++i) {
        const FlashLane& lane = picture.lanes[i];
        const int y = top + static_cast<int>(i) * (laneHeight + laneGap);
        // The class and data attributes on groups and areas let a reader of the SVG find each lane
        // and area by kind, label, offset and length without working from the coordinates.
        svg += "<g class=\"lane\" data-title=\"" + escaped(lane.title) + "\">\n";
        svg += "<text x=\"10\" y=\"" + std::to_string(y + laneHeight / 2 + 4) + "\">" + escaped(lane.title) + "</text>\n";
        svg += "<rect x=\"" + std::to_string(left) + "\" y=\"" + std::to_string(y) + "\" width=\"" + std::to_string(width) +
               "\" height=\"" + std::to_string(laneHeight) + "\" fill=\"#f4f4f4\" stroke=\"#888\"/>\n";
        for (const FlashArea& area : lane.areas) {
            const double x = at(area.offset, size);
            // Small areas (a record of a few hundred bytes in 16 MiB) stay visible.
            const double w = std::max(2.0, at(area.offset + area.length, size) - x);
            const KindLook kind = look(area.kind);
            const std::string where = hex(area.offset) + ", " + sizeText(area.length);
            // The title child gives each area a hover text with its label, hex offset and size,
            // including areas too narrow for a visible label.
            svg += "<rect class=\"area\" data-kind=\"" + std::string(kind.name) + "\" data-label=\"" + escaped(area.label) +
                   "\" data-offset=\"" + std::to_string(area.offset) + "\" data-length=\"" + std::to_string(area.length) +
                   "\" x=\"" + number(x) + "\" y=\"" + std::to_string(y + 2) + "\" width=\"" + number(w) +
                   "\" height=\"" + std::to_string(laneHeight - 4) + "\" fill=\"" + kind.fill +
                   "\" stroke=\"#333\" stroke-width=\"0.5\"><title>" + escaped(area.label) + ": " + where +
                   "</title></rect>\n";
            // A label only where it fits: about 6.5 pixels a character.
            if (w > 6.5 * static_cast<double>(area.label.size()) + 6)
                svg += "<text x=\"" + number(x + 3) + "\" y=\"" + std::to_string(y + laneHeight / 2 + 4) + "\">" +
                       escaped(area.label) + "</text>\n";
        }
        svg += "</g>\n";
    }

    // The ruler: eight steps of the size.
    for (int step = 0; step <= 8; ++step) {
        // Integer division: with a size of 1001, size / 8 is 125, so step 8 would give 1000. The
        // last tick therefore uses the size itself, so it sits on the right edge and is labelled
        // with the true end.
        const vq::u64 offset = size / 8 * static_cast<vq::u64>(step);
        const double x = at(step == 8 ? size : offset, size);
        svg += "<line x1=\"" + number(x) + "\" y1=\"" + std::to_string(lanesBottom) + "\" x2=\"" + number(x) + "\" y2=\"" +
               std::to_string(lanesBottom + 6) + "\" stroke=\"#333\"/>\n";
        svg += "<text x=\"" + number(x) + "\" y=\"" + std::to_string(lanesBottom + 20) +
               "\" text-anchor=\"middle\" font-size=\"10\">" + hex(step == 8 ? size : offset) + "</text>\n";
    }

    // One swatch and name for each kind that some lane used, in the sorted order.
    svg += "<g class=\"legend\">\n";
    for (std::size_t i = 0; i < used.size(); ++i) {
        const KindLook kind = look(used[i]);
        const int y = legendTop + static_cast<int>(i) * 22;
        svg += "<rect x=\"10\" y=\"" + std::to_string(y) + "\" width=\"16\" height=\"16\" fill=\"" + kind.fill +
               "\" stroke=\"#333\"/>\n";
        svg += "<text class=\"legend-entry\" x=\"34\" y=\"" + std::to_string(y + 13) + "\">" + kind.name + "</text>\n";
    }
    svg += "</g>\n</svg>\n";
    return svg;
}

FlashPicture imagePicture(const std::string& name, std::span<const vq::u8> image) {
    // The picture's width stands for the image's own length.
    FlashPicture picture{"Flash image " + name, image.size(), {}};

    FlashLane regions{"descriptor regions", {}};
    for (const DescriptorRegion& r : descriptorRegions(image)) {
        // Indexes past the named five get their number rather than regionName's shared "other", so
        // two such regions can be told apart.
        const std::string name = r.index < 5 ? regionName(r.index) : "region " + std::to_string(r.index);
        regions.areas.push_back({r.base, r.limit - r.base + 1, name, AreaKind::region});
    }
    picture.lanes.push_back(regions);

    FlashLane volumes{"firmware volumes", {}};
    // A volume's stated length, or its offset, may run past the image's end. The length is cut to
    // the bytes left after the offset, which is zero for an offset at or past the end.
    for (const VolumeFinding& v : scanVolumes(image))
        volumes.areas.push_back({v.offset, std::min<vq::u64>(v.length, image.size() - std::min<vq::u64>(v.offset, image.size())),
                                 "volume " + hex(v.offset), v.valid() ? AreaKind::volume : AreaKind::failingVolume});
    picture.lanes.push_back(volumes);

    FlashLane records{"records and carried areas", {}};
    if (const auto store = vsim::findVariableStore(image))
        records.areas.push_back({store->begin, store->end - store->begin, "variable store", AreaKind::variables});
    // Items of length zero are left out, since they would still be drawn at the 2-pixel minimum
    // width.
    for (const CarriedItem& item : carriedItems(image))
        if (item.length != 0) records.areas.push_back({item.offset, item.length, item.name, AreaKind::carried});
    const vq::FileBdrPlace place = vq::locateFileBdr(image);
    // The record is drawn 256 bytes long, and only when the search placed it inside a file; other
    // outcomes of locateFileBdr add nothing to the lane.
    if (place.found == vq::BdrFound::inBdrFile)
        records.areas.push_back({place.record, 256, "descriptor record", AreaKind::record});
    picture.lanes.push_back(records);
    return picture;
}

FlashPicture planPicture(const Plan& plan, const std::string& boardDirectory) {
    // The refusal text is not used here; an unreadable image gives an empty byte span to
    // imagePicture.
    const ImageFileRead read = readImageFile(plan.image);
    FlashPicture picture = imagePicture(plan.image, read.bytes);
    picture.title = "Plan: " + plan.image + " on board " + boardDirectory;
    vq::u64 chipSize = 0;
    std::error_code error;
    // The largest chip file in the board directory sets the size, and each lookup writes its
    // outcome into the one shared error code.
    for (const PlanChip& chip : plan.chips)
        chipSize = std::max<vq::u64>(chipSize, std::filesystem::file_size(std::filesystem::path(boardDirectory) / chip.file, error));
    // An error code left set, or chips smaller than the image, keep the image's own size, which
    // also keeps the unsigned shift below from wrapping.
    if (error || chipSize < picture.size) chipSize = picture.size;
    // The update programs an image shorter than the chip into its top.
    const vq::u64 shift = chipSize - picture.size;
    // Example: an 8 MiB image on a 16 MiB chip moves every image area up by 8 MiB. The chip lanes
    // are added after this step, so their offsets, which are already chip offsets, are not moved.
    for (FlashLane& lane : picture.lanes)
        for (FlashArea& area : lane.areas) area.offset += shift;
    picture.size = chipSize;
    for (const PlanChip& chip : plan.chips) {
        FlashLane lane{chip.file + " erased, written", {}};
        for (const auto& [offset, length] : chip.erased)
            lane.areas.push_back({offset, length, "erased " + hex(offset), AreaKind::erased});
        for (const auto& [offset, length] : chip.written)
            lane.areas.push_back({offset, length, "written " + hex(offset), AreaKind::written});
        picture.lanes.push_back(lane);
    }
    return picture;
}

std::optional<std::string> writeSvg(const std::string& path, const FlashPicture& picture) {
    // Binary mode keeps the newlines exactly as written, and trunc replaces any earlier file of
    // that name.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) return path + ": cannot be written";
    out << flashSvg(picture);
    out.close();
    // Checked again after close, because buffered output is only flushed there and a failed write
    // shows up only then.
    if (!out) return path + ": cannot be written";
    return std::nullopt;
}

}  // namespace vboard
