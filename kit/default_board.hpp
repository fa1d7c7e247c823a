// The flash of the default virtual board: 16 MiB with descriptor, ME and GbE
// regions below an 8 MiB BIOS of three volumes, whose boot volume holds the
// descriptor record (sizes and command byte as the board's flash service
// reports them), the identity record and two carried areas.
#pragma once

#include "kit/board_identity.hpp"
#include "kit/fid_writer.hpp"
#include "kit/image_builder.hpp"
#include "kit/variable_store_writer.hpp"

namespace vkit {

// The parts, to change before building a variant of the default board.
struct BoardParts {
    Bdr bdr{};
    Fid fid{};
    Bytes dmi{};  // the DMI area, carried as "imd$"
    Bytes oa3{};  // the OEM activation key area, carried as "oa3$"
    VariableStore variables{};  // the firmware variables in the flash's store
    std::array<u8, 6> mac{};  // in the GbE region
};

// The board's own values (or a release's placeholders) go into the record's
// board data, the two areas, the identity record's OEM data and the MAC.
BoardParts defaultBoardParts(const BoardIdentity& identity = defaultBoardIdentity());
// The flash built from the parts: volumes at BIOS offsets 0 (setup data,
// 448 KiB), 0x70000 (the variable store, 56 KiB), 0x80000 (main code, 6.5 MiB) and 0x700000 (boot, 1 MiB, with the
// record files). The record's region table covers the main and boot volumes.
Flash defaultBoard(const BoardParts& parts = defaultBoardParts());
Bytes defaultBoardFlash();

}  // namespace vkit
