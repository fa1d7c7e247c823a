// Variable stores as firmware keeps them in the flash: a firmware volume of
// the NV-data file system holding an authenticated variable store (EDK2's
// layout, as OVMF ships it and UEFITool reads it), its variables with their
// headers, states, names, GUIDs and data, and erased space behind them.
#pragma once

#include <span>
#include <string>
#include <vector>

#include "kit/volume_writer.hpp"

namespace vkit {

inline constexpr Guid nvDataFileSystem = Guid::parse("FFF12B8D-7696-4C8B-A985-2747075B4F50");
inline constexpr Guid authenticatedVariableStore = Guid::parse("AAF32C78-947B-439A-A180-2E144EC37792");

// Vendors of the default board's variables.
inline constexpr Guid globalVariableVendor = Guid::parse("8BE4DF61-93CA-11D2-AA0D-00E098032B8C");
inline constexpr Guid setupVariableVendor = Guid::parse("C811FA38-42C8-4579-A9BB-60E94EDDFB34");  // "AMITSESetup"
inline constexpr Guid boardSetupVendor = Guid::parse("EC87D643-EBA4-4BB5-A1E5-3F3E36B20DA9");     // "Setup"
inline constexpr Guid memoryTypeVendor = Guid::parse("4C19049F-4137-4DD3-9C10-8B97A83FFDFA");

inline constexpr u32 variableNonVolatile = 0x01;
inline constexpr u32 variableBootService = 0x02;
inline constexpr u32 variableRuntime = 0x04;
inline constexpr u32 variableStandardAttributes = variableNonVolatile | variableBootService | variableRuntime;

inline constexpr u8 variableStateAdded = 0x3F;
inline constexpr u8 variableStateDeleted = 0x3C;  // deleted after its replacement was added

struct Variable {
    std::u16string name{};
    Guid vendor{};
    u32 attributes = variableStandardAttributes;
    Bytes data{};
    u8 state = variableStateAdded;
};

struct VariableStore {
    // Kept below 0xFEA8 bytes, so that a volume walk that reads the store
    // header as a file header steps past the volume's end, not into the
    // variables (a walk that knows no stores must still pass the volume).
    u32 length = 0xE000;
    u32 blockSize = 0x1000;
    std::vector<Variable> variables{};
};

// The volume, with the store as its body. Throws std::invalid_argument when
// the variables do not fit.
Volume variableVolume(const VariableStore& store);

// The default board's variables: a few before the setup variable
// "AMITSESetup", a few after it. Generation 0 is the board as its user left
// it (with an older, deleted copy of the setup variable); a later
// generation is what a newer BIOS ships: the same names and sizes, other
// contents, no deleted copies.
VariableStore boardVariables(u32 generation = 0);

// Puts the variables into the first store volume of an image (or a flash),
// in place of what it held, as a newer BIOS ships its own defaults. The
// volume keeps its place and length. False when the image holds no whole
// store volume; throws std::invalid_argument when the variables do not fit.
bool replaceVariables(std::span<u8> image, VariableStore variables);

}  // namespace vkit
