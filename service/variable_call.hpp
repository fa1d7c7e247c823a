// The firmware's variable service: get a variable, get the next variable
// name, set a variable. It is entered through the SMI command port like the
// flash service, but on a command byte of its own and with the address of a
// command block in ESI.
//
// Its six working blocks are heap blocks, each aligned to 16 bytes inside an
// allocation 16 bytes larger, as the firmware expects of the blocks it reads.
#pragma once

#include <span>

#include "core/bytes.hpp"
#include "core/flash_state.hpp"

namespace vq {

inline constexpr u8 variableCommandByte = 0xEF;

enum class VariableSubfunction : u8 { get = 1, nextName = 2, set = 3 };

// Which of the six blocks FlashState's variable arrays hold at each index.
enum VariableBufferIndex : std::size_t {
    variableCommandIndex = 0,
    variableBlockIndex = 1,
    nextNameBlockIndex = 2,
    nameBufferIndex = 3,
    secondNameBufferIndex = 4,
    dataBufferIndex = 5,
};

// VariableCommand: zeroed before every call.
namespace variable_command {
inline constexpr std::size_t size = 48;
inline constexpr std::size_t subfunctionOffset = 1;  // in: the subfunction; out: the status, 0 for success
inline constexpr std::size_t parameterOffset = 4;    // address of the VariableBlock or the NextNameBlock
}  // namespace variable_command

// VariableBlock: the parameters of get and set.
namespace variable_block {
inline constexpr std::size_t size = 32;
inline constexpr std::size_t guidOffset = 0;        // 16 raw bytes
inline constexpr std::size_t nameOffset = 16;       // address of the 16-bit name
inline constexpr std::size_t attributesOffset = 20; // 0 with a get; the firmware answers them
inline constexpr std::size_t dataSizeOffset = 24;   // get: capacity in, the variable's size out
inline constexpr std::size_t dataOffset = 28;       // address of the data buffer
}  // namespace variable_block

// NextNameBlock: the parameters of get next variable name.
namespace next_name_block {
inline constexpr std::size_t size = 24;
inline constexpr std::size_t guidOffset = 0;       // in: the previous variable's; out: the next one's
inline constexpr std::size_t nameOffset = 16;      // address of the name buffer
inline constexpr std::size_t nameSizeOffset = 20;  // size of the name buffer in bytes
}  // namespace next_name_block

inline constexpr u32 variableGuidBytes = 16;
inline constexpr u32 nameBufferBytes = 80;  // 40 characters of 16 bits
inline constexpr u32 nameCharacters = 40;
inline constexpr u32 dataBufferBytes = 8192;

// The working block at an index, as a span of its size.
std::span<u8> variableBuffer(Program& program, std::size_t index);

// Allocates, zeroes and links the six blocks. Answers false, with nothing
// left allocated, when one of them cannot be had.
bool allocateVariableBuffers(Program& program);
void freeVariableBuffers(Program& program);

// Both answer the status byte the firmware left in the VariableCommand.
// variableCall always passes the VariableBlock.
u8 variableCall(Program& program, u16 port, VariableSubfunction subfunction);
u8 nextVariableName(Program& program, u16 port, std::span<u8> nextNameBlock);

}  // namespace vq
