/*
 * Loads AL, DX, EBX and ECX from its arguments and the state's SMI port, then raises the SMI.
 */
#include "service/smi_call.hpp"

namespace vq {

void smiCall(Program& program, u8 command, u32 second, const u8* block) {
    SmiRegisters registers;
    registers.al = command;
    registers.dx = program.state.smiPort;
    registers.ebx = program.machine.physicalAddress(block);
    registers.ecx = second;
    program.machine.smiOut(registers);
}

}  // namespace vq
