/*
 * Opens the Super I/O configuration by sending the entry key byte by byte to the index port, then
 * picks a logical device through register 0x07 of the index/data pair.
 */
#include "platform/super_io.hpp"

#include "platform/register_pair.hpp"

namespace vq {

namespace {
constexpr u8 entryKey[] = {0x87, 0x01, 0x55, 0x55};
constexpr u8 deviceSelectRegister = 0x07;
}  // namespace

void sioEnterConfig(Program& program) {
    for (const u8 byte : entryKey) program.machine.outPort8(sioIndexPort, byte);
}

void sioSelectDevice(Program& program, u8 device) {
    writePairRegister(program.machine, sioIndexPort, deviceSelectRegister, device);
}

}  // namespace vq
