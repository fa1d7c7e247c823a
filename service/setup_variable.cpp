#include "service/setup_variable.hpp"

#include <algorithm>
#include <array>

#include "core/heap_block.hpp"
#include "service/setup_variable_names.hpp"
#include "service/variable_call.hpp"

namespace vq {

namespace {

// Only this many leading bytes of the saved contents are carried over when
// the new BIOS's variable has another size.
constexpr u32 carriedWhenResized = 80;

// No store holds more variables than this: the smallest variable takes 64
// bytes of a store (header, a one-character name, its data, aligned), and
// stores are no larger than 256 KiB.
constexpr u32 mostVariableNames = 4096;

// A name and GUID the enumeration answered, to tell when it answers the same again.
using Answered = std::array<u8, 2 * nameCharacters + variableGuidBytes>;

Answered answered(std::span<const u8> name, std::span<const u8> nextName) {
    Answered bytes{};
    copyWideName(std::span<u8>(bytes).first(2 * nameCharacters), name, nameCharacters);
    std::copy_n(nextName.begin() + next_name_block::guidOffset, variableGuidBytes, bytes.begin() + 2 * nameCharacters);
    return bytes;
}

// Sets up a get of the variable the enumeration found: its GUID and name,
// attributes 0, the whole data buffer offered and zeroed.
void prepareGet(Program& program) {
    const std::span<u8> block = variableBuffer(program, variableBlockIndex);
    const std::span<const u8> found = variableBuffer(program, nextNameBlockIndex);
    std::copy_n(found.begin() + next_name_block::guidOffset, variableGuidBytes, block.begin() + variable_block::guidOffset);
    put32(block, variable_block::attributesOffset, 0);
    put32(block, variable_block::dataSizeOffset, dataBufferBytes);
    const std::span<u8> data = variableBuffer(program, dataBufferIndex);
    std::fill(data.begin(), data.end(), u8{0});
    // The enumeration wrote the name into the VariableBlock's own name buffer.
    const std::span<u8> name = variableBuffer(program, nameBufferIndex);
    copyWideName(name, name, nameCharacters);
}

// A get counts only when it succeeded and its contents lie wholly in the
// data buffer; a size beyond the buffer would send the restore past it.
bool getSucceeded(Program& program, u8 status) {
    return status == 0 && le32(variableBuffer(program, variableBlockIndex), variable_block::dataSizeOffset) <= dataBufferBytes;
}

}  // namespace

void saveSetupVariable(Program& program) {
    FlashState& state = program.state;
    if (!allocateVariableBuffers(program)) return;
    const std::span<u8> nextName = variableBuffer(program, nextNameBlockIndex);
    const std::span<u8> name = variableBuffer(program, nameBufferIndex);
    // The enumeration writes each name straight into the VariableBlock's name buffer.
    put32(nextName, next_name_block::nameOffset, program.machine.physicalAddress(name.data()));
    put16(name, 0, 0);

    // A firmware that never answers "no more names" must not hold the update
    // here for ever: a name answered twice in a row, or more names than a
    // store can hold, ends the enumeration as a failed one.
    std::array<u8, nameCharacters> narrow{};
    Answered previous{};
    for (u32 count = 0;; ++count) {
        if (count == mostVariableNames || nextVariableName(program, state.smiPort, nextName) != 0) {
            freeVariableBuffers(program);
            return;
        }
        const Answered now = answered(name, nextName);
        if (count != 0 && now == previous) {
            freeVariableBuffers(program);
            return;
        }
        previous = now;
        narrowName(narrow, name, nameCharacters);
        if (isListedVariable(state, narrow)) break;
    }
    prepareGet(program);
    if (getSucceeded(program, variableCall(program, state.smiPort, VariableSubfunction::get)))
        state.variableSaved = 1;
    else
        freeVariableBuffers(program);
}

void restoreSetupVariable(Program& program) {
    FlashState& state = program.state;
    if (state.variableSaved == 0) return;
    const std::span<u8> data = variableBuffer(program, dataBufferIndex);
    if (isBlank(data.first(carriedWhenResized))) return;

    const u32 savedSize = le32(variableBuffer(program, variableBlockIndex), variable_block::dataSizeOffset);
    if (HeapBlock saved(program.machine, savedSize); saved) {
        std::copy_n(data.begin(), savedSize, saved.data());
        prepareGet(program);
        if (getSucceeded(program, variableCall(program, state.smiPort, VariableSubfunction::get))) {
            const u32 newSize = le32(variableBuffer(program, variableBlockIndex), variable_block::dataSizeOffset);
            // Never more than was saved: a short saved variable carries only its own bytes.
            const u32 carried = savedSize == newSize ? savedSize : std::min(savedSize, carriedWhenResized);
            // A set appends a new copy to the store even of the same value:
            // when the store holds the saved bytes already (an update that was
            // refused, say), the flash stays as it is.
            if (!std::equal(saved.data(), saved.data() + carried, data.begin())) {
                std::copy_n(saved.data(), carried, data.begin());
                variableCall(program, state.smiPort, VariableSubfunction::set);
            }
        }
    }
    freeVariableBuffers(program);
}

}  // namespace vq
