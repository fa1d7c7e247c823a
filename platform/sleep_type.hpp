// The sleep type that switches the machine off (SLP_TYPa of the "_S5_" package).
#pragma once

#include <optional>
#include <span>

#include "core/flash_state.hpp"
#include "platform/acpi_tables.hpp"

namespace vq {

// The first element of the first "_S5_" package that starts at an offset
// below `searchLength` in `aml`. The element may be encoded as ZeroOp, OneOp
// or BytePrefix and a byte. A "_S5_" that does not name a package of that
// shape, or whose bytes leave `aml`, is passed over.
std::optional<u8> findS5SleepType(std::span<const u8> aml, u32 searchLength);

// Searches the 64 KiB from the RSDT on, as far as memory is mapped, then the
// DSDT the FACP names; 0 when neither holds the package.
u8 s5SleepType(Program& program, const FacpFields& fields);

}  // namespace vq
