// Kit images read by UEFIExtract: no complaint, and the same volumes and
// files at the same places as the kit put them.
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "kit/default_board.hpp"
#include "tests/image_fixtures.hpp"
#include "tests/oracle_tools.hpp"

namespace {

namespace fs = std::filesystem;
using vtest::Bytes;

// Volumes (by offset) and named files (offset to GUID text) of an image.
struct Layout {
    std::set<std::size_t> volumes;
    std::map<std::size_t, std::string> files;
    bool operator==(const Layout&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Layout& layout) {
    out << "volumes:";
    for (const std::size_t v : layout.volumes) out << ' ' << std::hex << v;
    out << "\nfiles:";
    for (const auto& [offset, name] : layout.files) out << "\n  " << std::hex << offset << ' ' << name;
    return out;
}

// What the kit laid out, with offsets counted from `origin` in the flash.
Layout kitLayout(const vkit::Flash& flash, std::size_t origin) {
    Layout layout;
    const std::size_t bios = flash.size - flash.biosSize;
    for (const vkit::PlacedVolume& placed : flash.volumes) {
        const std::size_t volume = bios + placed.offset - origin;
        layout.volumes.insert(volume);
        const vkit::BuiltVolume built = vkit::buildVolume(placed.volume);
        for (std::size_t i = 0; i < placed.volume.files.size(); ++i)
            layout.files[volume + built.fileOffsets[i]] = placed.volume.files[i].name.text();
        if (placed.volume.topFile)
            layout.files[volume + placed.volume.length - vkit::fileBytes(*placed.volume.topFile).size()] =
                placed.volume.topFile->name.text();
    }
    return layout;
}

// What UEFIExtract's report shows: rows "Type | Subtype | Base | Size | CRC32 | Name".
Layout reportedLayout(const std::string& report) {
    Layout layout;
    std::istringstream lines(report);
    for (std::string line; std::getline(lines, line);) {
        std::vector<std::string> cells;
        std::istringstream row(line);
        for (std::string cell; std::getline(row, cell, '|');) {
            cell.erase(0, cell.find_first_not_of(' '));
            cell.erase(cell.find_last_not_of(' ') + 1);
            cells.push_back(cell);
        }
        if (cells.size() < 6) continue;
        const std::string& type = cells[0];
        if (type != "Volume" && type != "File") continue;
        const std::size_t base = std::stoul(cells[2], nullptr, 16);
        std::string name = cells[5];
        name.erase(0, name.find_first_not_of("- "));
        if (type == "Volume") {
            layout.volumes.insert(base);
        } else if (name != "Padding file") {
            layout.files[base] = name.substr(0, 36);
        }
    }
    return layout;
}

struct Case {
    std::string name;
    vkit::Flash flash;
    bool biosOnly;
};

std::vector<Case> cases() {
    // A small BIOS with an FFS3 volume and files with and without the checksum attribute.
    vkit::Flash small{.size = 0x40000, .biosSize = 0x40000, .descriptor = std::nullopt};
    vkit::Bdr bdr;
    bdr.romSize = bdr.biosSize = 0x40000;
    bdr.regions = {{vkit::biosAddress(small, 0), 0x1000, 0x10}};
    small.volumes = {
        {0, {.length = 0x10000, .fileSystem = vkit::ffs3FileSystem,
             .files = {vtest::checkedFile(1, Bytes(300, 0x31)), vtest::plainFile(2, Bytes(17, 0x32))}}},
        {0x30000, {.length = 0x10000,
                   .files = {vkit::bdrFile(bdr), vtest::checkedFile(3, vkit::filler(0x2000, 9))},
                   .topFile = vkit::rawFile(vkit::volumeTopFileName, Bytes(0x18, 0x90))}},
    };
    // Longer headers: a block map of three runs, and an extended header.
    vkit::Flash longHeaders = small;
    longHeaders.volumes[0].volume.blockMap = {{2, 0x1000}, {1, 0x2000}, {6, 0x2000}};
    longHeaders.volumes[1].volume.extendedHeaderName = vkit::Guid::parse("7CB6A3E1-5F3D-4B6E-9E0A-0C7D54A2B1F3");
    return {{"default-flash", vkit::defaultBoard(), false},
            {"default-bios", vkit::defaultBoard(), true},
            {"small-bios", small, true},
            {"long-headers", longHeaders, true}};
}

TEST(UefiExtractOracle, ReadsKitImagesCleanlyAndSeesTheirLayout) {
    VTEST_REQUIRE_TOOL(uefiExtract, "UEFIExtract");
    for (const Case& c : cases()) {
        const fs::path directory = vtest::scratchDirectory("uefiextract-" + c.name);
        const fs::path image = directory / (c.name + ".bin");
        vtest::writeFile(image, c.biosOnly ? vkit::buildBios(c.flash) : vkit::buildFlash(c.flash));
        // Its exit code says nothing about the image; its messages do.
        const vtest::ToolRun run = vtest::runTool(vtest::quoted(uefiExtract) + " " + vtest::quoted(image) + " report");
        EXPECT_EQ(run.output, "") << c.name;
        const std::vector<vq::u8> report = vtest::readFile(directory / (c.name + ".bin.report.txt"));
        ASSERT_FALSE(report.empty()) << c.name << ": no report";
        const Layout seen = reportedLayout(std::string(report.begin(), report.end()));
        const Layout made = kitLayout(c.flash, c.biosOnly ? c.flash.size - c.flash.biosSize : 0);
        EXPECT_EQ(seen, made) << c.name;
    }
}

TEST(UefiExtractOracle, NoticesABrokenChecksum) {
    // The oracle is only worth its verdicts if it speaks up on a damaged image.
    VTEST_REQUIRE_TOOL(uefiExtract, "UEFIExtract");
    const fs::path directory = vtest::scratchDirectory("uefiextract-broken");
    Bytes bios = vkit::buildBios(vkit::defaultBoard());
    bios[0x80000 + vkit::volumeHeaderSize + 16] ^= 0x01;  // first file header of the main volume
    vtest::writeFile(directory / "broken.bin", bios);
    const vtest::ToolRun run = vtest::runTool(vtest::quoted(uefiExtract) + " " + vtest::quoted(directory / "broken.bin") + " report");
    EXPECT_NE(run.output.find("checksum"), std::string::npos) << run.output;
}

}  // namespace
