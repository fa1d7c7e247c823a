/*
 * Builds the board's ACPI from the "acpi" section of board.json. installAcpi hands a section with
 * a "tables" key to installTwinAcpi, which lays out the table files of that board-directory
 * folder; otherwise it builds the RSDT, MADT, FACP and DSDT itself into a 4 KiB area at one of two
 * fixed layouts. Both paths check the area against the heap and the flash window through
 * tablesAddress, place the RSDP through placeRsdp, and end by installing the PM registers with the
 * settings the tables describe.
 */
#include "sim/acpi.hpp"

#include <algorithm>
#include <cstring>
#include <filesystem>

#include "sim/acpi_registers.hpp"
#include "sim/acpi_tables.hpp"
#include "sim/acpi_twin.hpp"

namespace vsim {

namespace {

constexpr u32 areaBytes = 0x1000;

// Offsets of the tables inside the ACPI area. "below" puts the DSDT under
// the RSDT, as much real firmware does.
struct Layout {
    u32 rsdt, madt, facp, dsdt;
};
// Each slot has room for its table: the RSDT and MADT take 44 bytes, the FACP 116 of its 0x80, the
// DSDT at most 62.
constexpr Layout dsdtAbove{0x000, 0x040, 0x080, 0x100};
constexpr Layout dsdtBelow{0x100, 0x140, 0x180, 0x000};

void place(std::span<u8> area, u32 offset, const std::vector<u8>& table) {
    std::memcpy(area.data() + offset, table.data(), table.size());
}

void placeRsdp(VirtualBoard& board, const Section& acpi, u32 address, const std::vector<u8>& rsdp) {
    // Computed in 64 bits so an RSDP near 4 GiB cannot wrap to a small end: address 0xFFFFFFF8
    // plus its size passes 0x100000000 and is caught below.
    const u64 end = u64{address} + rsdp.size();
    const u64 segmentEnd = u64{biosSegmentAddress} + biosSegmentBytes;
    // Wholly inside the segment, the RSDP joins the BIOS segment image; otherwise it gets a memory
    // block of its own.
    if (address >= biosSegmentAddress && end <= segmentEnd) {
        board.placeInBiosSegment(address, rsdp, "the RSDP (key 'acpi.rsdpAddress')");
        return;
    }
    // An RSDP overlapping the segment only in part fits neither place, so it is refused.
    if (address < segmentEnd && end > biosSegmentAddress)
        acpi.fail("rsdpAddress", "the RSDP would straddle the edge of the BIOS segment");
    if (end > 0x100000000ull) acpi.fail("rsdpAddress", "the RSDP does not fit below 4 GiB");
    std::memcpy(board.addMemory(address, static_cast<u32>(rsdp.size()), "RSDP").data(), rsdp.data(), rsdp.size());
}

u32 tablesAddress(const VirtualBoard& board, const Section& acpi, u32 size = areaBytes) {
    // The cap keeps address plus size within 4 GiB: with the 0x1000 default the highest address is
    // 0xFFFFF000.
    const u32 address = static_cast<u32>(acpi.numberOr("tablesAddress", 0x7FFE0000, 0xFFFFFFFFull - size + 1));
    const u64 end = u64{address} + size;
    // Both ranges are half-open; they overlap when each starts before the other ends.
    if (address < heapLimit && end > heapBase)
        acpi.fail("tablesAddress", "the ACPI area would overlap the heap (" + hex(heapBase, 8) + "-" +
                                       hex(heapLimit - 1, 8) + ")");
    // The flash window is the top of 4 GiB down by the largest chip: with a 1 MiB chip, the area
    // must end at or below 0xFFF00000.
    u64 largestChip = 0;
    for (const ChipConfig& chip : board.config().chips) largestChip = std::max<u64>(largestChip, chip.size);
    if (end > 0x100000000ull - largestChip)
        acpi.fail("tablesAddress", "the ACPI area would lie in the flash window");
    return address;
}

PmRegisterSettings registerSettings(const Section& acpi) {
    PmRegisterSettings s;
    // The caps keep every claimed port below 0x10000: an event block at 0xFFF4 puts the timer's
    // four ports at 0xFFFC to 0xFFFF.
    s.pm1aEventBlock = static_cast<u16>(acpi.numberOr("pm1aEventBlock", 0x1800, 0xFFF4));
    s.pm1aControlBlock = static_cast<u16>(acpi.numberOr("pm1aControlBlock", 0x1804, 0xFFFE));
    s.pm1bControlBlock = static_cast<u16>(acpi.numberOr("pm1bControlBlock", 0, 0xFFFE));
    if (s.pm1aEventBlock == 0) acpi.fail("pm1aEventBlock", "a board with ACPI needs a PM1a event block");
    if (s.pm1aControlBlock == 0) acpi.fail("pm1aControlBlock", "a board with ACPI needs a PM1a control block");
    s.timerBits = static_cast<unsigned>(acpi.numberOr("timerBits", 24, 32));
    if (s.timerBits != 24 && s.timerBits != 32) acpi.fail("timerBits", "expected 24 or 32");
    // Read after timerBits because its cap follows the width: 24 bits allow at most 0xFFFFFF.
    s.timerStart = static_cast<u32>(acpi.numberOr("timerStart", 0, (1ull << s.timerBits) - 1));
    s.pm1Enable = static_cast<u16>(acpi.numberOr("pm1Enable", 0x0100, 0xFFFF));
    s.s5SleepType = static_cast<u8>(acpi.numberOr("s5SleepType", 7, 7));
    s.acpiEnable = static_cast<u8>(acpi.numberOr("acpiEnable", 0xA0, 0xFF));
    return s;
}

// A twin's ACPI: the tables in the board directory's folder `acpi.tables`,
// and the fixed hardware as they describe it. The keys they decide may not
// be given beside them, so that no board.json says one thing and its
// tables another.
void installTwinAcpi(VirtualBoard& board, const Section& acpi) {
    const std::string folder = acpi.text("tables");
    // The folder must be one plain name directly inside the board directory; a slash or a leading
    // dot, ".." included, is refused.
    if (folder.empty() || folder.find('/') != std::string::npos || folder[0] == '.')
        acpi.fail("tables", "expected the name of a folder inside the board directory");
    const std::filesystem::path directory = std::filesystem::path(board.config().file).parent_path();
    if (directory.empty()) acpi.fail("tables", "a board made of table files needs a board directory");
    for (const char* decided :
         {"pm1aEventBlock", "pm1aControlBlock", "pm1bControlBlock", "timerBits", "acpiEnable", "s5InDsdt"})
        if (acpi.has(decided))
            acpi.fail(decided, "the board's ACPI tables decide it (key 'acpi.tables'); remove the key");

    const std::vector<AcpiTableFile> tables = readAcpiTableFolder((directory / folder).string());
    const TwinHardware hw = readTwinHardware(tables);
    // A mismatch between the tables and board.json fails the board rather than picking one of the
    // two.
    if (hw.smiCommand != board.config().smiPort)
        acpi.fail("tables", "the FACP names SMI command port " + hex(hw.smiCommand, 4) + ", but the board's smiPort is " +
                                hex(board.config().smiPort, 4));
    if (hw.s5SleepType && acpi.has("s5SleepType"))
        acpi.fail("s5SleepType", "the tables' _S5_ package decides it; remove the key");

    PmRegisterSettings s = hw.registers;
    // Only these keys are read beside the tables; timerStart's cap follows the timer width the
    // tables gave.
    s.timerStart = static_cast<u32>(acpi.numberOr("timerStart", 0, (1ull << s.timerBits) - 1));
    s.pm1Enable = static_cast<u16>(acpi.numberOr("pm1Enable", 0x0100, 0xFFFF));
    // Tables without an _S5_ package leave the chipset's own S5 type to the key.
    s.s5SleepType = hw.s5SleepType ? *hw.s5SleepType : static_cast<u8>(acpi.numberOr("s5SleepType", 7, 7));

    const std::string placement = acpi.textOr("dsdtPlacement", "above");
    if (placement != "above" && placement != "below") acpi.fail("dsdtPlacement", "expected \"above\" or \"below\"");
    // The area's size is known only after the layout, which needs the base, so the base is checked
    // at 4 KiB first and again at the real size.
    const u32 base = tablesAddress(board, acpi);
    TwinLayout layout = layOutTwinTables(tables, base, placement == "below");
    const u32 size = static_cast<u32>(layout.area.size());
    tablesAddress(board, acpi, size);  // the whole area must fit where the tables go
    const std::span<u8> area = board.addMemory(base, size, "ACPI tables");
    std::memcpy(area.data(), layout.area.data(), size);
    // The RSDP points wherever the layout put the RSDT.
    placeRsdp(board, acpi, static_cast<u32>(acpi.numberOr("rsdpAddress", 0xF6B40, 0xFFFFFFFF)), buildRsdp(layout.rsdt));
    installPmRegisters(board, s);
}

}  // namespace

void installAcpi(VirtualBoard& board) {
    // Without the section the board gets no tables, no PM registers and no ACPI-enable SMI.
    if (!board.config().document.contains("acpi")) return;
    const Section acpi = board.config().section("acpi");
    if (acpi.has("tables")) {
        installTwinAcpi(board, acpi);
        return;
    }

    const PmRegisterSettings settings = registerSettings(acpi);
    const std::string placement = acpi.textOr("dsdtPlacement", "above");
    if (placement != "above" && placement != "below") acpi.fail("dsdtPlacement", "expected \"above\" or \"below\"");
    const Layout& layout = placement == "above" ? dsdtAbove : dsdtBelow;
    // False leaves the DSDT with only _S0_, while the PM control registers still power off on the
    // configured S5 type.
    const bool s5InDsdt = acpi.flagOr("s5InDsdt", true);

    const u32 base = tablesAddress(board, acpi);
    const u32 rsdpAddress = static_cast<u32>(acpi.numberOr("rsdpAddress", 0xF6B40, 0xFFFFFFFF));

    FacpContents facp;
    // Table addresses are the base plus the slot: base 0x7FFE0000 with "below" puts the DSDT at
    // 0x7FFE0000 and the RSDT at 0x7FFE0100.
    facp.dsdt = base + layout.dsdt;
    facp.smiCommand = board.config().smiPort;
    facp.acpiEnable = settings.acpiEnable;
    facp.pm1aEventBlock = settings.pm1aEventBlock;
    facp.pm1aControlBlock = settings.pm1aControlBlock;
    facp.pm1bControlBlock = settings.pm1bControlBlock;
    facp.timer32 = settings.timerBits == 32;

    const std::span<u8> area = board.addMemory(base, areaBytes, "ACPI tables");
    // The RSDT lists only the MADT and FACP; the DSDT is reached through the FACP's DSDT field.
    place(area, layout.rsdt, buildRsdt({base + layout.madt, base + layout.facp}));
    place(area, layout.madt, buildMadt());
    place(area, layout.facp, buildFacp(facp));
    place(area, layout.dsdt, buildDsdt(s5InDsdt ? std::optional<u8>(settings.s5SleepType) : std::nullopt));
    placeRsdp(board, acpi, rsdpAddress, buildRsdp(base + layout.rsdt));

    installPmRegisters(board, settings);
}

}  // namespace vsim
