// The variable store as firmware keeps it in the flash: a firmware volume of
// the NV-data file system whose body is a variable store header followed by
// variables, each with its header, 16-bit name and data, laid out as EDK2
// writes them (authenticated or plain headers). Read afresh from the chip's
// bytes whenever it is needed; nothing here is cached.
#pragma once

#include <array>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "sim/config.hpp"

namespace vsim {

using VariableGuid = std::array<u8, 16>;

// Variable states as stored: each step clears bits of the one before.
inline constexpr u8 variableHeaderValidOnly = 0x7F;
inline constexpr u8 variableAdded = 0x3F;
inline constexpr u8 variableInDeletedTransition = 0xFE;  // ANDed into the state
inline constexpr u8 variableDeleted = 0xFD;              // ANDed into the state

struct StoredVariable {
    std::size_t offset = 0;      // of the header, in the bytes the store was read from
    std::size_t stateOffset = 0; // of the state byte
    u8 state = 0;
    u32 attributes = 0;
    VariableGuid vendor{};
    std::u16string name;         // without its zero character
    std::size_t nameOffset = 0;
    u32 nameSize = 0;            // bytes, zero character included
    std::size_t dataOffset = 0;
    u32 dataSize = 0;
    std::size_t end = 0;         // where the next variable's header may begin

    // Added, or on its way to deletion (valid until the copy that replaces it is added).
    bool live() const { return state == variableAdded || state == (variableAdded & variableInDeletedTransition); }
    bool inTransition() const { return state == (variableAdded & variableInDeletedTransition); }
};

struct VariableStore {
    std::size_t volume = 0;       // where its firmware volume begins
    std::size_t begin = 0;        // the store header
    std::size_t end = 0;          // one past the store's last byte
    bool authenticated = false;
    std::size_t headerSize = 0;   // of each variable: 60 authenticated, 32 plain
    std::vector<StoredVariable> variables;  // every header in the store, in order
    std::size_t freeSpace = 0;    // where the next variable would be appended
};

// The first store in `bytes` (volumes are looked for at 16-byte steps), or
// none. A store whose sizes run past its volume or the bytes is not a store;
// the variable list ends at the first header that is not one or does not fit.
std::optional<VariableStore> findVariableStore(std::span<const u8> bytes);

// The variables a firmware would show, in store order: every live variable,
// except one on its way to deletion whose replacement was already added;
// of a name and GUID that a damaged store holds more than once only the
// first such copy, and none with an empty name.
std::vector<const StoredVariable*> visibleVariables(const VariableStore& store);

// The bytes of one variable as it is appended: header (state 0xFF, as
// firmware writes it first), name with its zero character, data, padded to
// the next 4-byte boundary with 0xFF.
std::vector<u8> variableRecord(const VariableStore& store, const VariableGuid& vendor, std::u16string_view name,
                               u32 attributes, std::span<const u8> data);

std::string guidText(const VariableGuid& guid);
std::string narrowText(std::u16string_view name);  // characters outside ASCII as '?'

}  // namespace vsim
