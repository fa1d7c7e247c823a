/*
 * Finds the EC's index/data pair and drives its handshake. readEcBase selects logical device 0x10
 * through the 0x4E configuration pair and reads the base from two registers. ecIndexPort keeps
 * that base in state.ecBase, with 0xFFFF meaning not yet read. ecHandshake sets a bit and polls
 * until the EC clears it.
 */
#include "platform/embedded_controller.hpp"

#include "platform/pm_timer.hpp"
#include "platform/register_pair.hpp"

namespace vq {

namespace {
constexpr u16 configIndexPort = 0x4E;
constexpr u8 deviceSelectRegister = 0x07;
constexpr u8 ecDevice = 0x10;
constexpr u8 baseHighRegister = 0x60;
constexpr u8 baseLowRegister = 0x61;
constexpr u8 handshakeRegister = 0x2B;
constexpr u8 handshakeBit = 0x01;
constexpr int handshakePolls = 500;
constexpr u32 pollIntervalUs = 100;
constexpr u16 notRead = 0xFFFF;
}  // namespace

u16 readEcBase(Program& program) {
    Machine& machine = program.machine;
    // This pair is always open: no entry key goes to it.
    writePairRegister(machine, configIndexPort, deviceSelectRegister, ecDevice);
    const u8 high = readPairRegister(machine, configIndexPort, baseHighRegister);
    const u8 low = readPairRegister(machine, configIndexPort, baseLowRegister);
    // High byte 0x06 and low byte 0x2E give port 0x062E.
    return static_cast<u16>(high << 8 | low);
}

std::optional<u16> ecIndexPort(Program& program) {
    FlashState& state = program.state;
    // A read that returns 0xFFFF looks unread, so every later call reads again.
    if (state.ecBase == notRead) state.ecBase = readEcBase(program);
    if (state.ecBase == 0 || state.ecBase == notRead) return std::nullopt;
    return state.ecBase;
}

void ecHandshake(Program& program, u16 indexPort) {
    Machine& machine = program.machine;
    writePairRegister(machine, indexPort, handshakeRegister, handshakeBit);
    for (int poll = 0; poll < handshakePolls; ++poll) {
        delayUs(program, pollIntervalUs);
        // Returns as soon as the bit clears. After 500 polls (at least 50 ms) it returns anyway
        // and reports nothing.
        if ((readPairRegister(machine, indexPort, handshakeRegister) & handshakeBit) == 0) return;
    }
}

}  // namespace vq
