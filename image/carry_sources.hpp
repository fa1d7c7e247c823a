// What the carry-over steps share: the volume of the flash's record as the
// window below 4 GiB shows it, the image's record and volume, and the two
// refusals for an item that cannot be carried whole.
#pragma once

#include <optional>
#include <span>

#include "core/flash_state.hpp"

namespace vq {

// The volume that holds the flash's record, up to 4 GiB; empty when
// findRomBdr found none (the record itself: romRecord, image/run_records.hpp).
std::span<const u8> romVolume(Program& program);

// The ImageBuffer from the image's record, and from the volume that holds
// it, to the end; empty when no record was found.
std::span<u8> imageRecordBytes(Program& program);
std::span<u8> imageVolume(Program& program);

// The bytes [from, from + length) of the FFS file at the start of `file`,
// when they lie inside the file and the file inside the span.
std::optional<std::span<const u8>> insideFile(std::span<const u8> file, std::size_t from, u64 length);

// The image cannot take an item whole: "!!! Not able to Read BIOS File Successfully !!!".
[[noreturn]] void refuseImageFile(Program& program);
// The flash holds an item that cannot be read whole: "!!! Not able to Read ROM Data Successfully !!!".
[[noreturn]] void refuseRomData(Program& program);

}  // namespace vq
