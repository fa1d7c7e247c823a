// Kit flash descriptors read by ifdtool and by flashrom: both find the
// regions where the kit put them.
#include <gtest/gtest.h>

#include <map>
#include <regex>

#include "kit/default_board.hpp"
#include "tests/oracle_tools.hpp"

namespace {

namespace fs = std::filesystem;
using Regions = std::map<int, std::pair<vq::u32, vq::u32>>;  // region index: first and last byte

// Expected layout as base and inclusive last byte: region 0 is the descriptor itself from 0, and
// regions 1 to 3 are taken from the descriptor as given.
Regions kitRegions(const vkit::Descriptor& d) {
    return {{0, {0, vkit::descriptorRegionSize - 1}},
            {1, {d.bios.base, d.bios.limit}},
            {2, {d.me.base, d.me.limit}},
            {3, {d.gbe.base, d.gbe.limit}}};
}

struct Case {
    std::string name;
    vkit::Descriptor descriptor;
};

// Two layouts: the kit's default, and one with GbE below ME and the BIOS from 0x600000, with a MAC
// of its own so the read check cannot pass on the default's bytes.
std::vector<Case> cases() {
    vkit::Descriptor gbeFirst;
    gbeFirst.gbe = {0x001000, 0x002FFF};
    gbeFirst.me = {0x003000, 0x5FFFFF};
    gbeFirst.bios = {0x600000, 0xFFFFFF};
    gbeFirst.mac = {0x02, 0xAB, 0xCD, 0xEF, 0x01, 0x23};
    return {{"default", vkit::Descriptor{}}, {"gbe-first", gbeFirst}};
}

std::vector<vq::u8> flashWith(const vkit::Descriptor& descriptor) {
    vkit::Flash flash = vkit::defaultBoard();
    flash.descriptor = descriptor;
    // Sizes the BIOS to run from its base to the end of the 16 MiB image; for gbe-first that is
    // 0x1000000 - 0x600000 = 0xA00000.
    flash.biosSize = 0x1000000 - descriptor.bios.base;
    flash.volumes.clear();  // only the regions below the BIOS matter here
    return vkit::buildFlash(flash);
}

TEST(DescriptorOracle, IfdtoolReadsTheKitsRegions) {
    VTEST_REQUIRE_TOOL(ifdtool, "ifdtool");
    for (const Case& c : cases()) {
        const fs::path image = vtest::scratchDirectory("ifdtool-" + c.name) / "flash.bin";
        vtest::writeFile(image, flashWith(c.descriptor));
        // The descriptor is a 100-series one; ifdtool is told so.
        const vtest::ToolRun run = vtest::runTool(vtest::quoted(ifdtool) + " -p sklkbl -d " + vtest::quoted(image));
        ASSERT_EQ(run.status, 0) << run.output;
        Regions seen;
        // Rows marked "(unused)" are dropped, so only regions the descriptor assigns are compared;
        // indices and hex bounds come from the captures.
        const std::regex line(R"(Flash Region (\d+) \([^)]*\): ([0-9a-f]{8}) - ([0-9a-f]{8}) *(\(unused\))?)");
        for (std::sregex_iterator m(run.output.begin(), run.output.end(), line), end; m != end; ++m)
            if (!(*m)[4].matched)
                seen[std::stoi((*m)[1])] = {static_cast<vq::u32>(std::stoul((*m)[2], nullptr, 16)),
                                            static_cast<vq::u32>(std::stoul((*m)[3], nullptr, 16))};
        EXPECT_EQ(seen, kitRegions(c.descriptor)) << c.name << "\n" << run.output;
    }
}

TEST(DescriptorOracle, FlashromTakesTheLayoutFromTheDescriptorAndReadsTheGbeRegion) {
    VTEST_REQUIRE_TOOL(flashrom, "flashrom");
    const std::map<std::string, int> names{{"fd", 0}, {"bios", 1}, {"me", 2}, {"gbe", 3}};
    for (const Case& c : cases()) {
        const fs::path directory = vtest::scratchDirectory("flashrom-" + c.name);
        // The dummy programmer keeps its chip in this file and writes it back at the end.
        vtest::writeFile(directory / "chip.bin", flashWith(c.descriptor));
        // The dummy programmer emulates a W25Q128FV chip; --ifd takes the layout from the image's
        // descriptor, and -i gbe -r reads only that region into read.bin.
        const vtest::ToolRun run = vtest::runTool(
            vtest::quoted(flashrom) + " -V -p dummy:emulate=W25Q128FV,image=" + (directory / "chip.bin").string() +
            " --ifd -i gbe -r " + vtest::quoted(directory / "read.bin"));
        ASSERT_EQ(run.status, 0) << run.output;
        Regions seen;
        // Verbose output lists each layout entry as it is added; entries whose names are not in
        // `names` are ignored.
        const std::regex line(R"(Added layout entry ([0-9a-f]{8}) - ([0-9a-f]{8}) named (\w+))");
        for (std::sregex_iterator m(run.output.begin(), run.output.end(), line), end; m != end; ++m)
            if (names.count((*m)[3]))
                seen[names.at((*m)[3])] = {static_cast<vq::u32>(std::stoul((*m)[1], nullptr, 16)),
                                           static_cast<vq::u32>(std::stoul((*m)[2], nullptr, 16))};
        EXPECT_EQ(seen, kitRegions(c.descriptor)) << c.name << "\n" << run.output;
        // The region it read holds the MAC address where the kit wrote it.
        const std::vector<vq::u8> read = vtest::readFile(directory / "read.bin");
        // read.bin is checked at the GbE base offset, as a file laid out by flash address, so it
        // must reach at least six bytes past that base.
        ASSERT_GE(read.size(), c.descriptor.gbe.base + 6u) << c.name;
        EXPECT_TRUE(std::equal(c.descriptor.mac.begin(), c.descriptor.mac.end(), read.begin() + c.descriptor.gbe.base))
            << c.name;
    }
}

}  // namespace
