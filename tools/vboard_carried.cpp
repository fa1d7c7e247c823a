/*
 * Finds the parts of an image that an update refills from the board's own flash, and shows them
 * before and after. itemsOf is the single place they are found. It lists the board data inside the
 * descriptor record, each area named in the record's carry table (found by GUID in the record's
 * volume), the identity record's OEM data, and the GbE region. carriedItems hands that list to
 * callers, and describeCarriedItems prints it with the bytes each item holds now.
 * describeCarryFrom runs the utility's flash reading and image acceptance on a virtual board in
 * memory. It then compares each item's bytes in the original image with the result.
 */
#include "tools/vboard_carried.hpp"

#include <algorithm>
#include <cstdio>
#include <iostream>
#include <optional>
#include <vector>

#include "core/bytes.hpp"
#include "core/exits.hpp"
#include "core/flash_state.hpp"
#include "driver/main_sequence.hpp"
#include "image/bdr_locate.hpp"
#include "image/bdr_record.hpp"
#include "image/ffs_file.hpp"
#include "image/fid_record.hpp"
#include "image/firmware_volume.hpp"
#include "image/gbe_region.hpp"
#include "sim/board_directory.hpp"

namespace vboard {

namespace {

using vq::u32;
using vq::u8;
using Bytes = std::span<const u8>;

// Zero-pads to `digits` hexadecimal digits, so hex(0xA, 2) gives "0a". A width of 0 gives no
// padding.
std::string hex(unsigned long long value, int digits) {
    char text[32];
    std::snprintf(text, sizeof text, "%0*llx", digits, value);
    return text;
}

// Bytes as hexadecimal pairs, the first `shown` of them.
std::string pairs(Bytes bytes, std::size_t shown = 16) {
    std::string text;
    for (std::size_t i = 0; i < std::min(bytes.size(), shown); ++i) text += (i ? " " : "") + hex(bytes[i], 2);
    // Twenty bytes with the default of 16 print sixteen pairs and then " ...".
    if (bytes.size() > shown) text += " ...";
    return text;
}

// Takes the first six bytes of the region as the MAC address, colon-separated. A span shorter than
// six bytes gives "?".
std::string mac(Bytes gbe) {
    if (gbe.size() < 6) return "?";
    std::string text;
    // Appended piece by piece: GCC 12 at -O3 misreads a prefix + string&& as an overlapping copy.
    for (int i = 0; i < 6; ++i) {
        if (i) text += ':';
        text += hex(gbe[i], 2);
    }
    return text;
}

// Prints the first three GUID fields byte-reversed and the last eight bytes in order. At least 16
// bytes must be present, since nothing is checked.
std::string guidText(Bytes b) {
    char text[40];
    std::snprintf(text, sizeof text, "%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X", b[3], b[2],
                  b[1], b[0], b[5], b[4], b[7], b[6], b[8], b[9], b[10], b[11], b[12], b[13], b[14], b[15]);
    return text;
}

// One item an update fills in: where it lies in the image.
struct Item {
    std::string name;
    // Offset from the start of the image.
    std::size_t offset = 0;
    // Zero marks an item that has no bytes to show or compare. Both the printing and the carry
    // comparison skip it.
    std::size_t length = 0;
    std::string note;
    // Selects the MAC form instead of hexadecimal pairs when the item is shown.
    bool isGbe = false;
};

// The items as the carry-over steps find them in the image, with the
// image's own record, volume and identity record.
std::vector<Item> itemsOf(Bytes image) {
    // Items are listed in a fixed order: board data, carry areas, OEM data, then the GbE region.
    // The first three are only listed when the record sits in its own file.
    std::vector<Item> items;
    const vq::FileBdrPlace place = vq::locateFileBdr(image);
    if (place.found == vq::BdrFound::inBdrFile) {
        // Dereferenced without a check, since the locator reported a record in its file at this
        // offset.
        const vq::BdrRecord record = *vq::BdrRecord::at(image.subspan(place.record));
        items.push_back({"board data", place.record + vq::BdrRecord::boardDataOffset, vq::BdrRecord::boardDataSize, ""});
        const Bytes volume = image.subspan(place.volume);
        if (const auto table = record.carryTable()) {
            for (std::size_t i = 0; i < record.carryCount(); ++i) {
                const vq::CarryEntry entry = vq::CarryEntry::in(*table, i);
                const std::string tag(entry.areaTag().begin(), entry.areaTag().end());
                // The offset stays 0 until the area's file is found in the volume.
                Item item{"area \"" + tag + "\"", 0, entry.areaLength(), "in file " + guidText(entry.areaGuid())};
                if (const auto file = vq::findFileByGuid(volume, entry.areaGuid())) {
                    // The area is taken to start 28 bytes past the start of its file.
                    item.offset = place.volume + *file + 28;
                    const Bytes fileBytes = volume.subspan(*file);
                    const bool checked = (fileBytes[vq::FfsFile::attributesOffset] & vq::FfsFile::checksumAttribute) != 0;
                    item.note += checked ? ", checksum attribute" : ", no checksum attribute";
                    // The note is added when the file's stated size does not fit in the volume, or
                    // when 28 plus the area length is more than that size. For example, a
                    // 0x40-byte file cannot hold a 0x30-byte area, since 28 + 0x30 is 0x4C.
                    if (!vq::fits(fileBytes, 0, vq::fileSize(fileBytes)) || 28 + u32{entry.areaLength()} > vq::fileSize(fileBytes))
                        item.note += ", runs past its file (the utility refuses to carry it)";
                } else {
                    // The length is set to zero so the area is neither printed nor compared.
                    item.note += " (not in the record's volume: nothing is carried into it)";
                    item.length = 0;
                }
                items.push_back(item);
            }
        }
        // Only the first "$FID" tag that findFid returns is used. If its record cannot be read
        // there, no OEM item is listed.
        if (const auto tag = vq::findFid(volume)) {
            if (const auto fid = vq::FidRecord::at(volume, *tag)) {
                Item item{"OEM data", place.volume + *tag + vq::FidRecord::oemDataOffset, fid->oemDataLength(), ""};
                const std::string id(fid->oemId().begin(), fid->oemId().end());
                const std::string table(fid->oemTableId().begin(), fid->oemTableId().end());
                item.note = "of \"$FID\" version " + std::to_string(fid->version()) + ", OEM \"" + id + "\" \"" + table + "\"";
                // When the OEM data cannot be read in full, the item keeps its offset but gets
                // length 0.
                if (!fid->oemData()) {
                    item.note += ", runs past its file";
                    item.length = 0;
                }
                items.push_back(item);
            }
        }
    }
    if (const auto gbe = vq::findGbeRegion(image)) {
        // Compares the length with the room left after the offset, rather than adding the two, so
        // that offset + length cannot overflow.
        const bool inside = gbe->offset <= image.size() && gbe->length <= image.size() - gbe->offset;
        items.push_back({"GbE region", static_cast<std::size_t>(gbe->offset), inside ? static_cast<std::size_t>(gbe->length) : 0,
                         inside ? "" : "runs past the image", true});
    }
    return items;
}

// Shows the GbE region by its MAC and every other item as hexadecimal pairs.
std::string shown(const Item& item, Bytes bytes) {
    if (!item.isGbe) return pairs(bytes);
    std::string text = "MAC ";
    text += mac(bytes);
    return text;
}

}  // namespace

// Only the name, offset and length are passed on. Notes and the GbE marker stay inside this file.
std::vector<CarriedItem> carriedItems(Bytes image) {
    std::vector<CarriedItem> out;
    for (const Item& item : itemsOf(image)) out.push_back({item.name, item.offset, item.length});
    return out;
}

void describeCarriedItems(Bytes image) {
    std::cout << "carried items (filled in from the board's flash by an update):\n";
    const std::vector<Item> items = itemsOf(image);
    if (items.empty()) std::cout << "  none\n";
    for (const Item& item : items) {
        std::cout << "  " << item.name << ": " << item.length << " bytes at " << hex(item.offset, 8);
        if (!item.note.empty()) std::cout << ' ' << item.note;
        // Only items with a non-zero length are sliced, so an area that was not found never
        // indexes the image.
        if (item.length != 0) std::cout << ": " << shown(item, image.subspan(item.offset, item.length));
        std::cout << '\n';
    }
    // Printed even when other items exist, because an image without a GbE region is reported
    // either way.
    if (!vq::findGbeRegion(image)) std::cout << "  no GbE region at the start of the image\n";
}

void describeCarryFrom(const std::string& directory, const std::string& imageFile, Bytes image) {
    const std::unique_ptr<vsim::VirtualBoard> board = vsim::openBoard(directory);
    std::vector<u8> after;
    // The board is opened from its directory and the utility's steps run against it. The header
    // states that the board itself is not changed.
    vsim::runOnBoard(
        *board,
        [&](vq::Machine& machine, int, const char* const* arguments) {
            // The arguments as given are "velquard" and the image file. Skipping the first leaves
            // a count of 1 with only the image path.
            vq::Program program{machine, {}, 1, arguments + 1};
            vq::readFlashInformation(program);
            vq::acceptImage(program);
            // The copy is taken only after acceptImage returns, so `after` holds the image as the
            // carry-over left it.
            after.assign(program.state.image, program.state.image + program.state.imageSize);
            vq::finish(program, vq::exitSuccess);
        },
        {"velquard", imageFile});

    std::cout << "carried from the board's flash:\n";
    // An `after` that was never filled, or whose size differs from the image's, is read as the
    // board refusing the image.
    if (after.size() != image.size()) {
        std::cout << "  nothing: the board refuses the image\n";
        return;
    }
    // Items are found in the original image and read at the same offsets in both copies. This
    // works because both copies have the same size.
    for (const Item& item : itemsOf(image)) {
        if (item.length == 0) continue;
        const Bytes before = image.subspan(item.offset, item.length);
        const Bytes now = Bytes(after).subspan(item.offset, item.length);
        std::cout << "  " << item.name;
        if (std::equal(before.begin(), before.end(), now.begin()))
            std::cout << ": unchanged\n";
        else
            std::cout << ": " << shown(item, before) << "  ->  " << shown(item, now) << '\n';
    }
}

}  // namespace vboard
