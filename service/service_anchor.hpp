// The ServiceAnchor: the "$ASF" structure the firmware leaves in the BIOS
// segment, at any byte alignment, to name the SMI command port.
#pragma once

#include <optional>

#include "core/machine.hpp"

namespace vq {

struct ServiceAnchor {
    static constexpr std::size_t portOffset = 12;  // u16: the SMI command port
    static constexpr std::size_t size = 14;        // the bytes read of it

    u32 address;  // physical address of its "$"
    u16 smiPort;
};

// The first "$ASF" in the BIOS segment whose port field lies inside the
// segment too; none when there is no such anchor.
std::optional<ServiceAnchor> findServiceAnchor(Machine& machine);

}  // namespace vq
