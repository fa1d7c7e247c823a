#include "sim/presets.hpp"

#include "kit/default_board.hpp"

namespace vsim {

namespace {

constexpr u32 mebibyte = 0x100000;

Json chipList(unsigned count, u32 size) {
    Json chips = Json::array();
    for (unsigned i = 0; i < count; ++i)
        chips.push_back({{"file", "flash" + std::to_string(i) + ".bin"}, {"size", size}});
    return chips;
}

// The chipset of the default board: a host bridge and the power-management
// controller at bus 0, device 31, function 2, its global-reset enable off
// among settings of its own, which a program must keep when it sets the enable.
Json platformPci() {
    return {{"devices", Json::array({
                            {{"device", 0}, {"vendorId", "0x8086"}, {"deviceId", "0x1910"}},
                            {{"device", 31}, {"function", 2}, {"vendorId", "0x8086"}, {"deviceId", "0xA121"},
                             {"dwords", {{"0xAC", "0x00004240"}}}},
                        })}};
}

// ACPI with the tables above the RSDT, a 24-bit PM timer and an S5 sleep type of 7.
Json platformAcpi() {
    return {
        {"rsdpAddress", "0xF6B40"},       {"tablesAddress", "0x7FFE0000"}, {"dsdtPlacement", "above"},
        {"s5SleepType", 7},               {"acpiEnable", "0xA0"},          {"pm1aEventBlock", "0x1800"},
        {"pm1aControlBlock", "0x1804"},   {"pm1bControlBlock", 0},         {"timerBits", 24},
    };
}

BoardImage defaultBoard() {
    BoardImage image;
    image.config = {
        {"preset", "default"},
        {"chips", chipList(1, 16 * mebibyte)},
        {"selectedChip", 0},
        {"smiPort", "0xB2"},
        {"pci", platformPci()},
        {"acpi", platformAcpi()},
        {"flashService",
         {
             {"anchorOffset", "0x1000"},
             {"commands", {"0x91"}},
             {"probeAnswer", "first"},
             {"romSize", "0x1000000"},
             {"romBiosSize", "0x800000"},
             {"blockSize", "0x10000"},
             {"partName", "W25Q128JV"},
         }},
        // A single-BIOS board's Super I/O: register 0xEF reads with bit 1 clear.
        {"superIo", Json::object()},
    };
    image.chips.assign(1, vkit::defaultBoardFlash());
    return image;
}

BoardImage dualChipBoard() {
    BoardImage image = defaultBoard();
    image.config["preset"] = "dual-chip";
    image.config["chips"] = chipList(2, 16 * mebibyte);
    image.config["superIo"] = {{"dualBios", true}, {"secondChipReady", false}};
    image.chips.push_back(image.chips.front());
    return image;
}

// Two chips holding the same BIOS, the second ready. Which register selects
// them is told by the records' method byte or by the firmware's answer.
BoardImage dualBiosBoard(const char* name, u8 recordMethod) {
    BoardImage image = defaultBoard();
    image.config["preset"] = name;
    image.config["chips"] = chipList(2, 16 * mebibyte);
    vkit::BoardParts parts = vkit::defaultBoardParts();
    parts.bdr.dualBiosMethod = recordMethod;
    image.chips.assign(2, vkit::buildFlash(vkit::defaultBoard(parts)));
    return image;
}

// The Super I/O holds the dual-BIOS register; the firmware does not answer
// the query, and the flash's record names the Super I/O method (0xFF).
BoardImage dualBiosSioBoard() {
    BoardImage image = dualBiosBoard("dual-bios-sio", 0xFF);
    image.config["superIo"] = {{"dualBios", true}};
    return image;
}

// The EC holds the dual-BIOS register and the firmware answers the query with
// the EC method (1); the flash's record names no dual BIOS, which the answer overrides.
BoardImage dualBiosEcBoard() {
    BoardImage image = dualBiosBoard("dual-bios-ec", 0);
    image.config["embeddedController"] = {{"dualBios", true}, {"basePort", "0x0A00"}, {"handshakePolls", 3}};
    image.config["flashService"]["dualBiosAnswer"] = 1;
    return image;
}

BoardImage noSuperIoBoard() {
    BoardImage image = defaultBoard();
    image.config["preset"] = "no-super-io";
    image.config.erase("superIo");
    return image;
}

BoardImage noAcpiBoard() {
    BoardImage image = defaultBoard();
    image.config["preset"] = "no-acpi";
    image.config.erase("acpi");
    return image;
}

BoardImage noPmcBoard() {
    BoardImage image = defaultBoard();
    image.config["preset"] = "no-pmc";
    image.config["pci"]["devices"].erase(1);
    return image;
}

// The default board whose flash keeps its descriptor record in a file whose
// name differs from the record file's in one byte: the utility must refuse it.
BoardImage foreignRecordFileBoard() {
    BoardImage image = defaultBoard();
    image.config["preset"] = "bdr-foreign-file";
    vkit::Flash flash = vkit::defaultBoard();
    for (vkit::PlacedVolume& placed : flash.volumes)
        for (vkit::File& file : placed.volume.files)
            if (file.name == vkit::bdrFileName) file.name.bytes[15] ^= 0x01;
    image.chips.assign(1, vkit::buildFlash(flash));
    return image;
}

// The default board whose flash holds no descriptor record: the utility
// can compare an image only with the identifier the F-segment keeps.
BoardImage noRecordBoard() {
    BoardImage image = defaultBoard();
    image.config["preset"] = "bdr-none";
    image.config["biosId"] = vkit::Bdr{}.biosId;
    vkit::Flash flash = vkit::defaultBoard();
    for (vkit::PlacedVolume& placed : flash.volumes)
        std::erase_if(placed.volume.files, [](const vkit::File& file) { return file.name == vkit::bdrFileName; });
    image.chips.assign(1, vkit::buildFlash(flash));
    return image;
}

// The default board whose firmware also offers the block-table interface. Its
// region table covers the whole flash: the part below the BIOS (descriptor,
// ME, GbE) as one region that is saved but never written, and the BIOS part
// as one programmable region per volume.
BoardImage blockTableBoard() {
    BoardImage image = defaultBoard();
    image.config["preset"] = "block-table";
    image.config["blockTable"] = {
        {"regions", Json::array({
                        {{"start", "0x000000"}, {"length", "0x800000"}, {"type", 127}},
                        {{"start", "0x800000"}, {"length", "0x080000"}, {"type", 1}},
                        {{"start", "0x880000"}, {"length", "0x680000"}, {"type", 2}},
                        {{"start", "0xF00000"}, {"length", "0x100000"}, {"type", 3}},
                    })},
    };
    return image;
}

// The default board with other answers from its firmware flash service.
BoardImage serviceVariant(const char* name, const Json& settings) {
    BoardImage image = defaultBoard();
    image.config["preset"] = name;
    image.config["flashService"].update(settings);
    return image;
}

}  // namespace

const std::vector<Preset>& presets() {
    static const std::vector<Preset> all = {
        {"default", "one 16 MiB chip, the board the programs use unless told otherwise: an update ends in a global reset (status 11)", defaultBoard},
        {"dual-chip", "a second chip of the same size, not ready: an update programs only the MAIN BIOS (run.json: flash1.bin unchanged)", dualChipBoard},
        {"dual-bios-sio", "two chips, the second ready, switched through the Super I/O register: an update programs the MAIN and the BACKUP BIOS", dualBiosSioBoard},
        {"dual-bios-ec", "two chips, the second ready, switched through the EC, the method named by the firmware: an update programs "
         "the MAIN and the BACKUP BIOS",
         dualBiosEcBoard},
        {"no-super-io", "no Super I/O, its ports read all ones: velquard62's update reads them (counted as unclaimed in run.json)", noSuperIoBoard},
        {"bdr-foreign-file", "the flash keeps its descriptor record in a file of another name, so vboard image makes no release "
         "for it: an update with the default board's release shows \"!!! ROM BDR FFS GUID Mismatch !!!\", exit code 1",
         foreignRecordFileBoard},
        {"bdr-none", "no descriptor record in the flash, the identifier kept in the F-segment, so vboard image makes no release "
         "for it: an update with the default board's release keeps the probe's command byte and fails its verify (exit code 1)",
         noRecordBoard},
        {"no-acpi", "no ACPI tables, PM timer or PM1 registers: the count-down before the global reset is timed without the PM timer", noAcpiBoard},
        {"no-pmc", "no power-management controller: an update counts down 3, 2, 1, 0 and ends in a plain reset (status 10)", noPmcBoard},
        {"block-table", "the firmware also serves the flash region by region from a region table: an update goes through it, "
         "15360 KB verified",
         blockTableBoard},
        {"service-no-anchor", "no flash service anchor \"$ASF\": \"!!! SPI Flash initiate failure !!!\", exit code 1",
         [] { return serviceVariant("service-no-anchor", {{"anchorPresent", false}}); }},
        {"service-second-handshake", "the flash service takes the probe's second answer (tag \"$QX1\"): an update ends as on the default board, the answer counted in run.json",
         [] { return serviceVariant("service-second-handshake", {{"probeAnswer", "second"}}); }},
        {"service-silent-probe", "the flash service does not react to the probe: \"!!! SPI Flash initiate failure !!!\", exit code 1",
         [] { return serviceVariant("service-silent-probe", {{"probeAnswer", "none"}}); }},
        {"service-probe-error", "the probe is answered with a handshake and an error: \"!!! SPI Flash initiate failure !!!\", exit code 1",
         [] { return serviceVariant("service-probe-error", {{"probeError", 1}}); }},
        {"service-unknown-part", "the probe answer names no flash part (no \"$FPS\"): \"!!! Unknown Flash Type !!!\", exit code 1",
         [] { return serviceVariant("service-unknown-part", {{"partTag", false}}); }},
    };
    return all;
}

const Preset* findPreset(const std::string& name) {
    for (const Preset& p : presets())
        if (p.name == name) return &p;
    return nullptr;
}

}  // namespace vsim
