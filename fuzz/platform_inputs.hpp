// What the platform fuzz targets do with one input: the ACPI tables a board's
// firmware left in memory, as the program finds and follows them.
#pragma once

#include <algorithm>
#include <memory>
#include <span>

#include "core/flash_state.hpp"
#include "platform/acpi_tables.hpp"
#include "platform/power_control.hpp"
#include "platform/sleep_type.hpp"
#include "sim/board_directory.hpp"

namespace vfuzz {

inline constexpr vq::u32 acpiArea = 0x7FFE0000;
inline constexpr vq::u32 acpiAreaBytes = 0x1000;

// A small board with ACPI whose table area then holds the input: the RSDP in
// the BIOS segment still points into the area, and everything it leads to is
// the fuzzer's.
inline std::unique_ptr<vsim::VirtualBoard> acpiBoard(std::span<const vq::u8> tables, const char* placement) {
    const vsim::Json config = {{"chips", {{{"size", 0x10000}}}},
                               {"acpi", {{"tablesAddress", acpiArea}, {"dsdtPlacement", placement}}}};
    auto board = vsim::boardFromImage({config, {std::vector<vq::u8>(0x10000, 0xFF)}});
    const std::span<vq::u8> area = board->map(acpiArea, acpiAreaBytes);
    std::fill(area.begin(), area.end(), vq::u8{0});
    std::copy_n(tables.begin(), std::min<std::size_t>(tables.size(), area.size()), area.begin());
    return board;
}

// Locating the tables, masking the power button and switching off: every
// table read the program makes, on tables the input wrote. The low bit of the
// first byte picks which of the board's two layouts the RSDP points into.
inline void acpiTables(std::span<const vq::u8> data) {
    const auto board = acpiBoard(data, data.empty() || (data[0] & 1) == 0 ? "above" : "below");
    vsim::runOnBoard(
        *board,
        [](vq::Machine& machine, int, const char* const*) {
            vq::Program program{machine};
            vq::acpiLocate(program);
            vq::maskPowerButton(program);
            vq::powerOff(program);
            machine.exitProgram(0);
        },
        {"fuzz"});
}

// The "_S5_" package search over AML bytes.
inline void s5SleepType(std::span<const vq::u8> data) {
    (void)vq::findS5SleepType(data, static_cast<vq::u32>(data.size()));
}

}  // namespace vfuzz
