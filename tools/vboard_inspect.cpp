// vboard inspect FILE [--board DIR]: what the utility will see in an image,
// for the engineer about to ship it, and whether a board would accept it.
// The checks are the program's own.
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "core/bytes.hpp"
#include "image/bdr_locate.hpp"
#include "image/bdr_record.hpp"
#include "image/ffs_file.hpp"
#include "image/firmware_volume.hpp"
#include "image/region_checksums.hpp"
#include "service/find_tag.hpp"
#include "sim/variable_store.hpp"
#include "tools/board_acceptance.hpp"
#include "tools/vboard_carried.hpp"
#include "tools/vboard_commands.hpp"

namespace vboard {

namespace {

using vq::u16;
using vq::u32;
using vq::u8;
using Bytes = std::span<const u8>;

std::string hex(unsigned long long value, int digits) {
    char text[32];
    std::snprintf(text, sizeof text, "%0*llx", digits, value);
    return text;
}

std::string twoDigits(unsigned value) {
    char text[16];
    std::snprintf(text, sizeof text, "%02u", value);
    return text;
}

std::string guidText(Bytes bytes) {
    char text[40];
    std::snprintf(text, sizeof text, "%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X", bytes[3],
                  bytes[2], bytes[1], bytes[0], bytes[5], bytes[4], bytes[7], bytes[6], bytes[8], bytes[9], bytes[10],
                  bytes[11], bytes[12], bytes[13], bytes[14], bytes[15]);
    return text;
}

// Characters of a fixed-width field, with anything unprintable as '.'.
std::string chars(Bytes bytes) {
    std::string text;
    for (const u8 c : bytes) text += (c >= 0x20 && c < 0x7F) ? static_cast<char>(c) : '.';
    return text;
}

const char* verdict(bool good) { return good ? "ok" : "FAILS"; }

// ---- flash descriptor

const char* regionName(u32 index) {
    static constexpr const char* names[] = {"descriptor", "BIOS", "ME", "GbE", "platform data"};
    return index < 5 ? names[index] : "other";
}

void describePartitionTable(Bytes image, u32 base, u32 limit) {
    for (u32 at = base; at + 32 <= limit + 1 && vq::fits(image, at, 32); at += 16) {
        if (vq::hasTag(image, at, "$FPT")) {
            std::cout << "  partition table \"$FPT\" at " << hex(at, 8) << ", version " << vq::le16(image, at + 24)
                      << '.' << vq::le16(image, at + 26) << '.' << vq::le16(image, at + 28) << '.'
                      << vq::le16(image, at + 30) << ", " << vq::le32(image, at + 4) << " partitions\n";
            return;
        }
        if (at != base && vq::le32(image, at) == 0xFFFFFFFF) break;
    }
    std::cout << "  no partition table \"$FPT\" in the ME region\n";
}

void describeDescriptor(Bytes image) {
    if (!vq::fits(image, 16, 8) || vq::le32(image, 16) != 0x0FF0A55A) {
        std::cout << "flash descriptor: none at the start of the image\n";
        return;
    }
    const u32 regions = u32{image[22]} * 16;
    std::cout << "flash descriptor: region section at " << hex(regions, 4) << '\n';
    for (u32 index = 0; index < 10 && vq::fits(image, regions + 4 * index, 4); ++index) {
        const u32 word = vq::le32(image, regions + 4 * index);
        const u32 base = (word & 0x7FFF) * 0x1000;
        const u32 limit = ((word >> 16) & 0x7FFF) * 0x1000 + 0xFFF;
        if ((word & 0x7FFF) == 0x7FFF || base > limit) continue;
        std::cout << "  region " << index << " " << regionName(index) << ": " << hex(base, 8) << " - " << hex(limit, 8);
        if (!vq::fits(image, base, limit - base + 1)) std::cout << " (runs past the image)";
        std::cout << '\n';
        if (index == 2) describePartitionTable(image, base, limit);
        if (index == 3 && vq::fits(image, base, 6)) {
            std::cout << "  GbE MAC address ";
            for (int i = 0; i < 6; ++i) std::cout << (i ? ":" : "") << hex(image[base + i], 2);
            std::cout << '\n';
        }
    }
}

// ---- volumes

std::string fileSystemName(Bytes guid) {
    const std::string text = guidText(guid);
    if (text == "8C8CE578-8A3D-4F1C-9935-896185C32DD3") return "FFSv2";
    if (text == "5473C07A-3DCB-4DCA-BD6F-1E9689E7349A") return "FFSv3";
    return text;
}

void describeVolumes(Bytes image) {
    std::cout << "firmware volumes, where the utility's scan meets them:\n";
    int count = 0;
    for (std::size_t position = 0; position < image.size();) {
        const Bytes volume = image.subspan(position);
        if (!vq::hasVolumeSignature(volume)) {
            position += 16;
            continue;
        }
        ++count;
        const vq::u64 length = vq::volumeLength(volume);
        const std::string fileSystem = vq::fits(volume, 16, 16) ? fileSystemName(volume.subspan(16, 16)) : "?";
        std::cout << "  " << hex(position, 8) << "  length " << hex(length, 8) << "  header "
                  << verdict(vq::volumeHeaderValid(volume)) << "  files " << verdict(vq::volumeFilesValid(volume))
                  << "  file system " << fileSystem;
        if (length > volume.size()) std::cout << "  (stated length runs past the image)";
        std::cout << '\n';
        const u32 step = static_cast<u32>(length);
        position += step != 0 ? step : 16;
    }
    if (count == 0) std::cout << "  none\n";
    std::cout << "all volumes: " << verdict(vq::imageVolumesValid(image)) << '\n';
}

// ---- descriptor record

void describeRegionTable(const vq::BdrRecord& record, Bytes image, std::size_t recordOffset) {
    const auto table = record.regionTable();
    std::cout << "  region checksum table: " << u32{record.regionCount()} << " entries, "
              << (record.regionTableValid() == 1 ? "in use" : "not in use") << '\n';
    if (!table) {
        std::cout << "    (runs past the image)\n";
        return;
    }
    // The checksums as the utility computes them when it saves this image
    // from the flash: over a copy that ends at 4 GiB.
    std::vector<u8> copy(image.begin(), image.end());
    const bool computed = vq::regionChecksums(copy, std::span<u8>(copy).subspan(recordOffset));
    const auto fresh = *vq::BdrRecord::at(Bytes(copy).subspan(recordOffset))->regionTable();
    for (std::size_t i = 0; i < record.regionCount(); ++i) {
        const vq::RegionEntry entry = vq::RegionEntry::in(*table, i);
        const u32 now = vq::RegionEntry::in(fresh, i).storedChecksum();
        std::cout << "    " << i << ": address " << hex(entry.regionAddress(), 8) << "  " << entry.unitCount()
                  << " x 0x" << hex(entry.unitSize(), 0) << " bytes  stored " << hex(entry.storedChecksum(), 8);
        if (computed && record.regionTableValid() == 1)
            std::cout << (now == entry.storedChecksum() ? "  matches" : "  differs, computed " + hex(now, 8));
        std::cout << '\n';
    }
}

void describeCarryTable(const vq::BdrRecord& record, Bytes volume) {
    const auto table = record.carryTable();
    std::cout << "  carry-over table: " << u32{record.carryCount()} << " entries\n";
    if (!table) {
        std::cout << "    (runs past the image)\n";
        return;
    }
    for (std::size_t i = 0; i < record.carryCount(); ++i) {
        const vq::CarryEntry entry = vq::CarryEntry::in(*table, i);
        const auto file = vq::findFileByGuid(volume, entry.areaGuid());
        std::cout << "    " << i << ": \"" << chars(entry.areaTag()) << "\"  " << entry.areaLength() << " bytes in file "
                  << guidText(entry.areaGuid()) << "  format " << hex(entry.areaFormat()[0], 2) << ' '
                  << hex(entry.areaFormat()[1], 2) << (file ? "  (file present)" : "  (file not in the record's volume)")
                  << '\n';
    }
}

void describeIdentity(Bytes volume, std::size_t volumeOffset) {
    std::size_t from = 0;
    while (from < volume.size()) {
        const auto hit = vq::findTag(volume.subspan(from), static_cast<u32>(volume.size() - from), "$FID");
        if (!hit) break;
        const std::size_t tag = from + *hit;
        from = tag + 1;
        if (tag < 44 || !vq::fileHeaderValid(volume.subspan(tag - 44)) || !vq::fits(volume, tag, 71)) continue;
        std::cout << "identity record \"$FID\" at " << hex(volumeOffset + tag, 8) << ": version " << u32{volume[tag + 4]}
                  << ", OEM id \"" << chars(volume.subspan(tag + 53, 6)) << "\", table id \""
                  << chars(volume.subspan(tag + 59, 8)) << "\", " << vq::le32(volume, tag + 67) << " bytes of OEM data\n";
        return;
    }
    std::cout << "identity record: none in the record's volume\n";
}

bool describeRecord(Bytes image) {
    const vq::FileBdrPlace place = vq::locateFileBdr(image);
    if (place.found == vq::BdrFound::none) {
        std::cout << "descriptor record: none (the utility refuses such an image)\n";
        return false;
    }
    const Bytes volume = image.subspan(place.volume);
    if (place.found == vq::BdrFound::inOtherFile) {
        std::cout << "descriptor record: the first one, at " << hex(place.record, 8) << " in the volume at "
                  << hex(place.volume, 8) << ", lies in file " << guidText(image.subspan(place.record - 28, 16))
                  << ", not in the record's file (the utility refuses such an image)\n";
        return false;
    }
    const vq::BdrRecord record = *vq::BdrRecord::at(image.subspan(place.record));
    std::cout << "descriptor record at " << hex(place.record, 8) << " in the volume at " << hex(place.volume, 8) << '\n'
              << "  record version " << hex(record.recordVersion(), 4) << ", utility version "
              << hex(record.utilityVersion(), 4) << '\n'
              << "  ROM size " << hex(record.romSize(), 8) << ", BIOS size " << hex(record.biosSize(), 8)
              << ", block size " << hex(record.blockSize(), 8) << '\n'
              << "  BIOS id \"" << chars(record.biosId()) << "\", version \"" << chars(record.versionTag()) << "\", date "
              << record.year() << '-' << twoDigits(record.month()) << '-' << twoDigits(record.day()) << ", revision "
              << record.biosRevision() << '\n'
              << "  SMI command " << hex(record.smiCommand(), 2) << ", record flags " << hex(record.recordFlags(), 2)
              << ", policy " << hex(record.policy(), 2) << ", dual BIOS method " << u32{record.dualBiosMethod()} << '\n'
              << "  board data";
    for (const u8 b : record.boardData()) std::cout << ' ' << hex(b, 2);
    std::cout << '\n';
    describeRegionTable(record, image, place.record);
    describeCarryTable(record, volume);
    describeIdentity(volume.first(std::min<std::size_t>(volume.size(), static_cast<u32>(vq::volumeLength(volume)))),
                     place.volume);
    return true;
}

// ---- variables

const char* stateName(u8 state) {
    switch (state) {
        case 0x3F: return "added";
        case 0x3E: return "in deleted transition";
        case 0x3D:
        case 0x3C: return "deleted";
        case 0x7F: return "header only";
        default: return "state ?";
    }
}

void describeVariables(Bytes image) {
    const std::optional<vsim::VariableStore> store = vsim::findVariableStore(image);
    if (!store) {
        std::cout << "variable store: none\n";
        return;
    }
    std::cout << "variable store at " << hex(store->begin, 8) << " in the volume at " << hex(store->volume, 8) << ", "
              << (store->authenticated ? "authenticated" : "plain") << ", " << store->end - store->begin << " bytes, "
              << store->freeSpace - store->begin << " used\n";
    const std::vector<const vsim::StoredVariable*> visible = vsim::visibleVariables(*store);
    for (const vsim::StoredVariable& v : store->variables) {
        const bool shown = std::find(visible.begin(), visible.end(), &v) != visible.end();
        std::cout << "  " << hex(v.offset, 8) << "  " << (shown ? "  " : "- ") << stateName(v.state) << "  attributes "
                  << hex(v.attributes, 8) << "  " << v.dataSize << " bytes  " << vsim::guidText(v.vendor) << "  "
                  << vsim::narrowText(v.name) << '\n';
    }
}

std::vector<u8> readWhole(const std::string& name) {
    std::ifstream in(name, std::ios::binary);
    if (!in) throw std::runtime_error(name + ": cannot be read");
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace

void addInspectCommand(CLI::App& app, int& status) {
    auto* command = app.add_subcommand("inspect", "Show an image's volumes, records and flash descriptor as the utility sees them");
    auto file = std::make_shared<std::string>();
    auto board = std::make_shared<std::string>();
    command->add_option("FILE", *file, "Image file (whole flash or BIOS part)")->required();
    command->add_option("--board", *board, "Also say whether this board would accept the image (if not, why) and what an update would carry from its flash");
    command->callback([file, board, &status] {
        const std::vector<u8> image = readWhole(*file);
        std::cout << "image " << *file << ": " << image.size() << " bytes\n";
        describeDescriptor(image);
        describeVolumes(image);
        const bool record = describeRecord(image);
        describeVariables(image);
        describeCarriedItems(image);
        // Status 0 when the utility would get past the volume and record checks.
        status = record && vq::imageVolumesValid(image) ? 0 : 1;
        // With a board, status 0 only when that board accepts the image.
        if (!board->empty()) {
            if (!reportAcceptance(*board, *file, std::cout)) status = 1;
            describeCarryFrom(*board, *file, image);
        }
    });
}

}  // namespace vboard
