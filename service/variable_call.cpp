/*
 * Manages the six working blocks of the variable service and calls it. allocateVariableBuffers
 * must run before any call: it places each block in FlashState and links the command block,
 * VariableBlock and NextNameBlock to their buffers by physical address. call rewrites the command
 * block each time. freeVariableBuffers returns every allocation and clears both pointers, so
 * running it twice does nothing more.
 */
#include "service/variable_call.hpp"

#include <algorithm>

namespace vq {

namespace {

constexpr u32 alignment = 16;

// Zeroes the command block, names the subfunction and the parameter block,
// and raises the SMI with the command block's address in ESI.
u8 call(Program& program, u16 port, VariableSubfunction subfunction, std::span<const u8> parameters) {
    const std::span<u8> command = variableBuffer(program, variableCommandIndex);
    // Zeroing wipes the parameter address set at allocation, so it is written again below from the
    // span passed in.
    std::fill(command.begin(), command.end(), u8{0});
    command[variable_command::subfunctionOffset] = static_cast<u8>(subfunction);
    put32(command, variable_command::parameterOffset, program.machine.physicalAddress(parameters.data()));
    SmiRegisters registers;
    registers.al = variableCommandByte;
    registers.dx = port;
    registers.esi = program.machine.physicalAddress(command.data());
    program.machine.smiOut(registers);
    // The firmware overwrites the subfunction byte with its status, so the same byte is read back.
    return command[variable_command::subfunctionOffset];
}

}  // namespace

std::span<u8> variableBuffer(Program& program, std::size_t index) {
    return {program.state.variableBuffer[index], program.state.variableSize[index]};
}

bool allocateVariableBuffers(Program& program) {
    FlashState& state = program.state;
    for (std::size_t i = 0; i < variableBufferCount; ++i) {
        u8* const allocation = program.machine.allocate(state.variableSize[i] + alignment);
        // An allocation whose physical address is 0 counts as failed too, and is returned before
        // the other blocks are freed.
        const u32 address = allocation == nullptr ? 0 : program.machine.physicalAddress(allocation);
        if (address == 0) {
            if (allocation != nullptr) program.machine.deallocate(allocation);
            freeVariableBuffers(program);
            return false;
        }
        std::fill_n(allocation, state.variableSize[i] + alignment, u8{0});
        // The firmware sees physical addresses, so the alignment is taken there.
        const u32 aligned = (address + alignment) & ~(alignment - 1);
        state.variableAllocation[i] = allocation;
        state.variableBuffer[i] = allocation + (aligned - address);
    }
    const auto addressOf = [&](std::size_t index) { return program.machine.physicalAddress(state.variableBuffer[index]); };
    // The command block starts pointing at the VariableBlock; call rewrites this field each time
    // with the parameter block it is given.
    put32(variableBuffer(program, variableCommandIndex), variable_command::parameterOffset, addressOf(variableBlockIndex));
    const std::span<u8> block = variableBuffer(program, variableBlockIndex);
    put32(block, variable_block::nameOffset, addressOf(nameBufferIndex));
    put32(block, variable_block::dataOffset, addressOf(dataBufferIndex));
    // saveSetupVariable points this field at the VariableBlock's name buffer instead.
    put32(variableBuffer(program, nextNameBlockIndex), next_name_block::nameOffset, addressOf(secondNameBufferIndex));
    return true;
}

void freeVariableBuffers(Program& program) {
    FlashState& state = program.state;
    for (std::size_t i = 0; i < variableBufferCount; ++i) {
        if (state.variableAllocation[i] != nullptr) program.machine.deallocate(state.variableAllocation[i]);
        state.variableAllocation[i] = nullptr;
        state.variableBuffer[i] = nullptr;
    }
}

u8 variableCall(Program& program, u16 port, VariableSubfunction subfunction) {
    return call(program, port, subfunction, variableBuffer(program, variableBlockIndex));
}

u8 nextVariableName(Program& program, u16 port, std::span<u8> nextNameBlock) {
    // The size field is set to the full 80-byte buffer before every call, whatever the previous
    // call left in it.
    put32(nextNameBlock, next_name_block::nameSizeOffset, nameBufferBytes);
    return call(program, port, VariableSubfunction::nextName, nextNameBlock);
}

}  // namespace vq
