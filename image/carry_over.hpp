// Carrying the board's own data from the flash into the image before it is
// programmed: the record's board data and the areas its carry-over table
// lists (the DMI data among them), the OEM identity's data, and the Gigabit
// Ethernet region with the MAC address.
//
// Only the ImageBuffer changes; the image file is never written. Each step
// either carries an item whole or leaves it out where the flash holds none;
// an item the flash holds but that cannot be read whole, or that the image
// cannot take whole, ends the run before anything is programmed.
#pragma once

#include "core/flash_state.hpp"

namespace vq {

// Board data, then every listed area both records name (the "imd$" areas
// not with /C), each changed file's checksum made right again where it is
// tested. Areas of another format: the utility is outdated.
void carryDmi(Program& program);

// The OEM data of the flash's "$FID" record into the image's, which must be
// of version 4 or newer, hold as many bytes and (unless \NoOemId) name the
// same OEM.
void carryOemId(Program& program);

// Region 3 of the flash's descriptor over the image's, where the flash has
// one; lengths that differ mean the utility is outdated.
void carryDescriptor(Program& program);

}  // namespace vq
