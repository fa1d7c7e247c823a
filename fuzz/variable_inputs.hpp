// What the variable fuzz target does with one input: the input is the
// firmware's side of the variable service, answer after answer, while the
// program saves and restores the setup variable. Whatever the firmware
// answers, the program must hand it only memory it owns.
#pragma once

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <span>
#include <vector>

#include "core/flash_state.hpp"
#include "service/setup_variable.hpp"
#include "sim/board_directory.hpp"

namespace vfuzz {

// The answers, read in the order the calls come. Once the input is used up
// every call is answered "not found", so an enumeration always ends.
class FirmwareAnswers {
public:
    explicit FirmwareAnswers(std::span<const vq::u8> input) : input_(input) {}

    bool exhausted() const { return at_ >= input_.size(); }
    vq::u8 byte() { return exhausted() ? 0 : input_[at_++]; }
    vq::u32 word() {
        vq::u32 value = 0;
        for (int i = 0; i < 4; ++i) value |= vq::u32{byte()} << (8 * i);
        return value;
    }

    // One call: command block at ESI, parameter block at its offset 4.
    void serve(vsim::VirtualBoard& board, const vq::SmiRegisters& registers) {
        const std::span<vq::u8> command = board.firmwareMemory(registers.esi, 48, "fuzz firmware");
        if (command.empty()) return;
        const vq::u8 subfunction = command[1];
        subfunctions.push_back(subfunction);
        const vq::u32 parameters = vq::u32{command[4]} | vq::u32{command[5]} << 8 | vq::u32{command[6]} << 16 |
                                   vq::u32{command[7]} << 24;
        const vq::u8 status = exhausted() ? 14 : byte();
        command[1] = status;
        const std::span<vq::u8> block = board.firmwareMemory(parameters, subfunction == 2 ? 24 : 32, "fuzz firmware");
        if (block.empty()) return;
        const auto field = [&](std::size_t at) {
            return vq::u32{block[at]} | vq::u32{block[at + 1]} << 8 | vq::u32{block[at + 2]} << 16 |
                   vq::u32{block[at + 3]} << 24;
        };
        const auto put = [&](std::size_t at, vq::u32 value) {
            for (int i = 0; i < 4; ++i) block[at + static_cast<std::size_t>(i)] = static_cast<vq::u8>(value >> (8 * i));
        };
        if (subfunction == 2) {
            // A name of any length, cut at the buffer size the program named.
            const vq::u32 characters = byte();
            const std::span<vq::u8> name = board.firmwareMemory(field(16), field(20), "fuzz firmware");
            for (vq::u32 i = 0; i < 2 * characters; ++i) {
                const vq::u8 b = byte();
                if (i < name.size()) name[i] = b;
            }
            for (std::size_t i = 0; i < 16; ++i) block[i] = byte();
        } else if (subfunction == 1) {
            // Any attributes and size; the data fills at most the capacity offered.
            const vq::u32 capacity = field(24);
            const vq::u32 attributes = word();
            const vq::u32 size = word();
            const vq::u32 filled = std::min(size, capacity);
            const std::span<vq::u8> data = filled == 0 ? std::span<vq::u8>{} : board.firmwareMemory(field(28), filled, "fuzz firmware");
            for (vq::u8& b : data) b = byte();
            put(20, attributes);
            put(24, size);
        } else if (subfunction == 3) {
            // The set's data must lie in memory the program owns.
            if (field(24) != 0) (void)board.firmwareMemory(field(28), field(24), "fuzz firmware");
        }
    }

    std::vector<vq::u8> subfunctions;  // of every call, in order

private:
    std::span<const vq::u8> input_;
    std::size_t at_ = 0;
};

inline std::unique_ptr<vsim::VirtualBoard> answeringBoard(FirmwareAnswers& answers) {
    const vsim::Json config = {{"chips", {{{"size", 0x10000}}}}, {"variableService", {{"present", false}}}};
    auto board = vsim::boardFromImage({config, {std::vector<vq::u8>(0x10000, 0xFF)}});
    vsim::VirtualBoard& b = *board;
    board->onSmi(0xEF, "fuzz firmware", [&answers, &b](const vq::SmiRegisters& r) { answers.serve(b, r); });
    return board;
}

// Saves and restores the setup variable on the board, as an update does
// around its programming; a board fault (the program handing the firmware
// memory it does not own) stops the fuzzer.
inline void saveAndRestoreSetup(vsim::VirtualBoard& board) {
    vsim::runOnBoard(
        board,
        [](vq::Machine& machine, int, const char* const*) {
            vq::Program program{machine};
            program.state.smiPort = 0xB2;
            vq::saveSetupVariable(program);
            vq::restoreSetupVariable(program);
            machine.exitProgram(0);
        },
        {"fuzz"});
    if (!board.faults().empty()) std::abort();
}

// Saves and restores against the input's answers.
inline void variableAnswers(std::span<const vq::u8> input) {
    FirmwareAnswers answers(input);
    const auto board = answeringBoard(answers);
    saveAndRestoreSetup(*board);
}

}  // namespace vfuzz
