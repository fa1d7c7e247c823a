// The settings of the firmware variable service, from board.json "variableService".
#pragma once

#include "sim/board_config.hpp"

namespace vsim {

struct VariableServiceConfig {
    bool present = true;       // false: nothing answers command byte 0xEF
    // The n-th call (counting from 1) of each kind and every later one
    // answer `failStatus` without doing anything; 0: never.
    u64 getFailsFrom = 0;
    u64 nextNameFailsFrom = 0;
    u64 setFailsFrom = 0;
    u8 failStatus = 7;         // the low byte of EFI_DEVICE_ERROR
    bool storeFull = false;    // every set that would add a variable answers "out of resources"
    u64 powerCutAfter = 0;     // the power fails right after the n-th write into the store; 0 never
    // A firmware whose enumeration never ends: every next name answers a
    // name never given before (`fresh`), or the store's first name again (`same`).
    enum class Endless { no, fresh, same };
    Endless endlessNames = Endless::no;
};

// Throws ConfigError naming board.json and the key.
VariableServiceConfig parseVariableServiceConfig(const BoardConfig& board);

}  // namespace vsim
