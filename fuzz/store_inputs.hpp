// What the variable-store fuzz target does with one input: the input is the
// start of a flash chip that may hold a variable store. The board's reading
// of the store must keep every variable inside the bytes it was given, and
// its variable service, serving the program's save and restore of the setup
// variable from that store, must leave a store it can read again.
#pragma once

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <span>
#include <vector>

#include "fuzz/variable_inputs.hpp"
#include "sim/variable_store.hpp"

namespace vfuzz {

// Large enough for OVMF's 128 KiB variable volume; the input fills its start.
inline constexpr vq::u32 storeChipSize = 0x20000;

// Every variable lies inside the store and the store inside the bytes;
// reading each one's name and data touches every byte it claims.
inline unsigned readStore(std::span<const vq::u8> bytes, const vsim::VariableStore& store) {
    if (store.end > bytes.size() || store.begin < store.volume || store.freeSpace > store.end) std::abort();
    unsigned sum = 0;
    for (const vsim::StoredVariable& v : store.variables) {
        if (v.nameOffset + v.nameSize > store.end || v.dataOffset + v.dataSize > store.end ||
            v.dataOffset != v.nameOffset + v.nameSize)
            std::abort();
        for (std::size_t i = 0; i < std::size_t{v.nameSize} + v.dataSize; ++i) sum += bytes[v.nameOffset + i];
    }
    for (const vsim::StoredVariable* v : vsim::visibleVariables(store)) sum += v->state;
    return sum;
}

inline void variableStore(std::span<const vq::u8> data) {
    // An exact copy, so that a read past the input is a read past a heap block.
    const std::vector<vq::u8> input(data.begin(), data.end());
    if (const auto store = vsim::findVariableStore(input)) (void)readStore(input, *store);

    std::vector<vq::u8> chip(storeChipSize, 0xFF);
    std::copy_n(data.begin(), std::min<std::size_t>(data.size(), chip.size()), chip.begin());
    const bool hadStore = vsim::findVariableStore(chip).has_value();
    const vsim::Json config = {{"chips", {{{"size", storeChipSize}}}}};
    const auto board = vsim::boardFromImage({config, {chip}});
    saveAndRestoreSetup(*board);
    const std::vector<vq::u8>& after = board->chips()[0].bytes;
    const auto store = vsim::findVariableStore(after);
    if (hadStore && !store) std::abort();
    if (store) (void)readStore(after, *store);
}

}  // namespace vfuzz
