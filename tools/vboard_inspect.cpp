// vboard inspect FILE [--board DIR]: what the utility will see in an image,
// for the engineer about to ship it, and whether a board would accept it.
// The checks are the program's own.
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/bytes.hpp"
#include "image/bdr_locate.hpp"
#include "image/bdr_record.hpp"
#include "image/ffs_file.hpp"
#include "image/firmware_volume.hpp"
#include "image/region_checksums.hpp"
#include "service/find_tag.hpp"
#include "sim/board_directory.hpp"
#include "sim/variable_store.hpp"
#include "tools/board_acceptance.hpp"
#include "tools/descriptor_regions.hpp"
#include "tools/flash_svg.hpp"
#include "tools/image_file_input.hpp"
#include "tools/inspect_volumes.hpp"
#include "tools/vboard_carried.hpp"
#include "tools/vboard_commands.hpp"

namespace vboard {

namespace {

using vq::u16;
using vq::u32;
using vq::u8;
using Bytes = std::span<const u8>;

// Zero-pads to `digits` hexadecimal digits. A width of 0 prints the plain number.
std::string hex(unsigned long long value, int digits) {
    char text[32];
    std::snprintf(text, sizeof text, "%0*llx", digits, value);
    return text;
}

// Always at least two decimal digits, so month 3 prints as "03".
std::string twoDigits(unsigned value) {
    char text[16];
    std::snprintf(text, sizeof text, "%02u", value);
    return text;
}

// Characters of a fixed-width field, with anything unprintable as '.'.
std::string chars(Bytes bytes) {
    std::string text;
    for (const u8 c : bytes) text += (c >= 0x20 && c < 0x7F) ? static_cast<char>(c) : '.';
    return text;
}

// The word shown for a single check in the volume table.
const char* verdict(bool good) { return good ? "ok" : "FAILS"; }

// ---- flash descriptor

void describePartitionTable(Bytes image, u32 base, u32 limit) {
    // Looks in 16-byte steps through the ME region for the "$FPT" tag. It stops when a 32-byte
    // window would pass the region's inclusive limit or the image. The version is read as four
    // 16-bit fields at +24 to +30 and the count at +4.
    for (u32 at = base; at + 32 <= limit + 1 && vq::fits(image, at, 32); at += 16) {
        if (vq::hasTag(image, at, "$FPT")) {
            std::cout << "  partition table \"$FPT\" at " << hex(at, 8) << ", version " << vq::le16(image, at + 24)
                      << '.' << vq::le16(image, at + 26) << '.' << vq::le16(image, at + 28) << '.'
                      << vq::le16(image, at + 30) << ", " << vq::le32(image, at + 4) << " partitions\n";
            return;
        }
        // A 0xFFFFFFFF word after the first position is taken as erased flash and ends the search.
        // At the base itself it does not stop the search.
        if (at != base && vq::le32(image, at) == 0xFFFFFFFF) break;
    }
    std::cout << "  no partition table \"$FPT\" in the ME region\n";
}

// Prints each region of the flash descriptor with its inclusive limit. Region 2 is also searched
// for the partition table, and region 3 shows the MAC from its first six bytes.
void describeDescriptor(Bytes image) {
    if (!hasDescriptor(image)) {
        std::cout << "flash descriptor: none at the start of the image\n";
        return;
    }
    std::cout << "flash descriptor: region section at " << hex(regionSection(image), 4) << '\n';
    for (const DescriptorRegion& r : descriptorRegions(image)) {
        std::cout << "  region " << r.index << " " << regionName(r.index) << ": " << hex(r.base, 8) << " - " << hex(r.limit, 8);
        if (!vq::fits(image, r.base, r.limit - r.base + 1)) std::cout << " (runs past the image)";
        std::cout << '\n';
        if (r.index == 2) describePartitionTable(image, static_cast<u32>(r.base), static_cast<u32>(r.limit));
        if (r.index == 3 && vq::fits(image, r.base, 6)) {
            std::cout << "  GbE MAC address ";
            for (int i = 0; i < 6; ++i) std::cout << (i ? ":" : "") << hex(image[r.base + i], 2);
            std::cout << '\n';
        }
    }
}

// ---- volumes

void describeVolumes(Bytes image, const std::vector<VolumeFinding>& volumes) {
    // The rows come from scanVolumes, so the offsets are the ones the utility's scan meets,
    // including any volume that fails.
    std::cout << "firmware volumes, where the utility's scan meets them:\n";
    for (const VolumeFinding& v : volumes) {
        std::cout << "  " << hex(v.offset, 8) << "  length " << hex(v.length, 8) << "  header " << verdict(v.headerValid)
                  << "  files " << verdict(v.filesValid) << "  file system " << v.fileSystem;
        if (v.lengthRunsPast) std::cout << "  (stated length runs past the image)";
        std::cout << '\n';
        if (v.failing)
            std::cout << "    " << (v.failing->name.empty() ? "" : "file " + v.failing->name + " ") << "at "
                      << hex(v.failing->offset, 8) << ": " << v.failing->why << '\n';
    }
    if (volumes.empty()) {
        // The utility's check passes an image without volumes; "ok" would read as if there were some.
        std::cout << "  none\nall volumes: there are none to check\n";
        return;
    }
    std::cout << "all volumes: " << verdict(vq::imageVolumesValid(image)) << '\n';
}

// ---- descriptor record

void describeRegionTable(const vq::BdrRecord& record, Bytes image, std::size_t recordOffset) {
    // Each stored checksum is compared with a fresh one only when the computation succeeded and
    // the table is marked in use (value 1). Otherwise only the stored values are printed.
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
    // Run on a copy because regionChecksums writes the results into the record, and the image
    // given here must stay as read.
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

// Lists each carry entry with its tag, length, file GUID and two format bytes, and says whether
// the file is in the record's volume.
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

// Takes the first "$FID" hit that has at least 44 bytes before it, a valid file header at those 44
// bytes, and 71 bytes from the tag that fit. Any other hit is skipped and the search goes on from
// the byte after it.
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

// Handles three cases: no record, a first record that lies in another file, and a record in its
// own file. Only the last has its fields, tables and identity record printed.
void describeRecord(Bytes image) {
    const vq::FileBdrPlace place = vq::locateFileBdr(image);
    if (place.found == vq::BdrFound::none) {
        std::cout << "descriptor record: none (the utility refuses such an image)\n";
        return;
    }
    const Bytes volume = image.subspan(place.volume);
    if (place.found == vq::BdrFound::inOtherFile) {
        std::cout << "descriptor record: the first one, at " << hex(place.record, 8) << " in the volume at "
                  << hex(place.volume, 8) << ", lies in file " << guidText(image.subspan(place.record - 28, 16))
                  << ", not in the record's file (the utility refuses such an image)\n";
        return;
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
    // The identity search is limited to the volume's stated length, or to the rest of the image
    // when that is shorter.
    describeIdentity(volume.first(std::min<std::size_t>(volume.size(), static_cast<u32>(vq::volumeLength(volume)))),
                     place.volume);
}

// ---- variables

const char* stateName(u8 state) {
    // Both 0x3D and 0x3C are printed as deleted. Any value not listed gives "state ?".
    switch (state) {
        case 0x3F: return "added";
        case 0x3E: return "in deleted transition";
        case 0x3D:
        case 0x3C: return "deleted";
        case 0x7F: return "header only";
        default: return "state ?";
    }
}

// Lists every stored variable, including those not visible. The ones visibleVariables leaves out
// are marked "- ". "Used" is measured from the start of the store to its free space.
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
        // Matched by address, because visibleVariables returns pointers into store->variables.
        const bool shown = std::find(visible.begin(), visible.end(), &v) != visible.end();
        std::cout << "  " << hex(v.offset, 8) << "  " << (shown ? "  " : "- ") << stateName(v.state) << "  attributes "
                  << hex(v.attributes, 8) << "  " << v.dataSize << " bytes  " << vsim::guidText(v.vendor) << "  "
                  << vsim::narrowText(v.name) << '\n';
    }
}

// Why the utility's record check refuses the image, or nothing.
std::optional<std::string> recordFault(Bytes image) {
    // Gives the same two refusals that describeRecord prints, as one clause that can follow "the
    // utility refuses this image: ".
    const vq::FileBdrPlace place = vq::locateFileBdr(image);
    if (place.found == vq::BdrFound::none) return "it holds no descriptor record";
    if (place.found == vq::BdrFound::inOtherFile)
        return "its first descriptor record, at " + hexOffset(place.record) + ", lies in another file than the record's";
    return std::nullopt;
}

// Gives a JSON null unless the record sits in its own file. In that case no record fields are
// output.
vsim::Json recordJson(Bytes image) {
    const vq::FileBdrPlace place = vq::locateFileBdr(image);
    if (place.found != vq::BdrFound::inBdrFile) return nullptr;
    const vq::BdrRecord record = *vq::BdrRecord::at(image.subspan(place.record));
    return {
        {"offset", place.record},
        {"volume", place.volume},
        {"biosId", chars(record.biosId())},
        {"version", chars(record.versionTag())},
        {"date", std::to_string(record.year()) + "-" + twoDigits(record.month()) + "-" + twoDigits(record.day())},
        {"revision", record.biosRevision()},
        {"romSize", record.romSize()},
        {"biosSize", record.biosSize()},
        {"blockSize", record.blockSize()},
    };
}

// The failing file's name is left out when it is empty, for a header that runs past the image.
vsim::Json volumesJson(const std::vector<VolumeFinding>& volumes) {
    vsim::Json list = vsim::Json::array();
    for (const VolumeFinding& v : volumes) {
        vsim::Json entry = {{"offset", v.offset},         {"length", v.length},
                            {"fileSystem", v.fileSystem}, {"headerValid", v.headerValid},
                            {"filesValid", v.filesValid}, {"lengthRunsPast", v.lengthRunsPast}};
        if (v.failing) {
            entry["failingFile"] = {{"offset", v.failing->offset}, {"why", v.failing->why}};
            if (!v.failing->name.empty()) entry["failingFile"]["name"] = v.failing->name;
        }
        list.push_back(entry);
    }
    return list;
}

// The lines the board's check printed after its first one, which is the verdict.
std::vector<std::string> linesOf(const std::string& text) {
    // Splits on '\n' without keeping the newlines. "a\n\nb" gives "a", "" and "b", and a trailing
    // newline adds no empty last line.
    std::vector<std::string> lines;
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t end = text.find('\n', at);
        lines.push_back(text.substr(at, end == std::string::npos ? std::string::npos : end - at));
        if (end == std::string::npos) break;
        at = end + 1;
    }
    return lines;
}

// The utility's refusal among the lines it showed: what follows its last
// labelled line ("Loading BIOS image : ...", "Checking BIOS information....").
std::string refusalShown(const std::vector<std::string>& shown) {
    // Each line containing " : " or ending in "...." clears what was collected, and the other
    // non-blank lines after it are joined with single spaces. For example, "Loading BIOS image :
    // x.bin", "  Error: bad" and "  size" give "Error: bad size".
    std::string message;
    for (const std::string& line : shown) {
        const std::size_t text = line.find_first_not_of(' ');
        if (text == std::string::npos) continue;
        if (line.find(" : ") != std::string::npos || line.ends_with("....")) {
            message.clear();
            continue;
        }
        message += (message.empty() ? "" : " ") + line.substr(text);
    }
    return message;
}

// Starts as accepted. inspect() then replaces it with the static checks' result and, with a board,
// the board's.
struct Verdict {
    bool accepted = true;
    std::string text;
};

// The exit value is 0 when accepted and 1 when refused. An unreadable file returns
// statusBoardError after printing the refusal, and in JSON mode also prints it as an error object.
int inspect(const std::string& file, const std::string& board, bool json, const std::string& svg) {
    const ImageFileRead read = readImageFile(file);
    if (!read.refusal.empty()) {
        std::cerr << "vboard: " << read.refusal << '\n';
        if (json) std::cout << vsim::Json{{"file", file}, {"error", read.refusal}}.dump(2) << '\n';
        return vsim::statusBoardError;
    }
    const Bytes image = read.bytes;
    const std::vector<VolumeFinding> volumes = scanVolumes(image);
    if (!json) {
        std::cout << "image " << file << ": " << image.size() << " bytes\n";
        describeDescriptor(image);
        describeVolumes(image, volumes);
        describeRecord(image);
        describeVariables(image);
        describeCarriedItems(image);
    }

    // The utility checks the record first and the volumes after the carry-over.
    Verdict verdict;
    // The record fault is checked first, then the first failing volume in scan order. The
    // utility's whole-image volume check only adds its generic fault when nothing more specific
    // was found.
    std::optional<std::string> fault = recordFault(image);
    for (const VolumeFinding& v : volumes)
        if (!fault && !v.valid()) fault = v.fault();
    // The volume check is the utility's own; the walk above only says where.
    if (!fault && !vq::imageVolumesValid(image)) fault = "a firmware volume fails the utility's check";
    if (fault) verdict = {false, "the utility refuses this image: " + *fault};
    else verdict = {true, "the utility accepts this image's volumes and descriptor record"};

    vsim::Json boardJson;
    if (!board.empty()) {
        std::ostringstream shown;
        // The board's report is written to a string stream so that it can be printed as text, and
        // also split into lines for JSON and for finding the refusal.
        const bool accepted = reportAcceptance(board, file, shown);
        const std::vector<std::string> lines = linesOf(shown.str());
        if (!json) {
            std::cout << shown.str();
            describeCarryFrom(board, file, image);
        }
        // The first two lines are the board's verdict and a heading; the
        // utility's screen rows follow.
        const std::vector<std::string> screen(lines.begin() + std::min<std::size_t>(2, lines.size()), lines.end());
        boardJson = {{"directory", board}, {"accepted", accepted}, {"shows", vsim::Json::array()}};
        // Leading spaces are stripped from each line. A line of only spaces becomes empty, because
        // find_first_not_of returns npos and min keeps the line's size.
        for (const std::string& line : screen) boardJson["shows"].push_back(line.substr(std::min(line.size(), line.find_first_not_of(' '))));
        // The board's answer overrides the static verdict in only two cases: its acceptance when
        // the static checks also passed, and its refusal. If the board accepts an image the static
        // checks refuse, the static refusal stands.
        if (accepted && verdict.accepted) {
            verdict.text = "board " + board + " accepts this image";
        } else if (!accepted) {
            verdict = {false, "board " + board + " refuses this image: " + refusalShown(screen)};
        }
    }

    if (json) {
        vsim::Json out = {{"file", file},
                          {"bytes", image.size()},
                          {"volumes", volumesJson(volumes)},
                          {"descriptorRecord", recordJson(image)},
                          {"accepted", verdict.accepted},
                          {"verdict", verdict.text}};
        if (!board.empty()) out["board"] = boardJson;
        std::cout << out.dump(2) << '\n';
    } else {
        std::cout << "verdict: " << verdict.text << '\n';
    }
    // The SVG is drawn last, after the verdict is printed. Failing to write it throws, and main
    // reports the error with its own status.
    if (!svg.empty())
        if (const auto failure = writeSvg(svg, imagePicture(file, image))) throw std::runtime_error(*failure);
    return verdict.accepted ? 0 : 1;
}

}  // namespace

// The option values are held in shared_ptrs that the callback captures, because the callback runs
// during parsing, after this function has returned.
void addInspectCommand(CLI::App& app, int& status) {
    auto* command = app.add_subcommand("inspect", "Show an image's volumes, records and flash descriptor as the utility sees them");
    auto file = std::make_shared<std::string>();
    auto board = std::make_shared<std::string>();
    auto json = std::make_shared<bool>(false);
    auto svg = std::make_shared<std::string>();
    command->add_option("FILE", *file, "Image file (whole flash or BIOS part)")->required();
    command->add_option("--board", *board, "Also say whether this board would accept the image (if not, why) and what an update would carry from its flash");
    command->add_flag("--json", *json, "Print the result as one JSON object, for scripts");
    command->add_option("--svg", *svg, "Also draw the image to scale into this SVG file: regions, volumes, records, carried areas");
    // Status 0 when the image passes (with --board: when that board accepts
    // it), 1 when the utility would refuse it, 2 when the file is no image.
    command->callback([file, board, json, svg, &status] { status = inspect(*file, *board, *json, *svg); });
}

}  // namespace vboard
