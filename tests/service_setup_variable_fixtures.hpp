// Boards whose flash holds a variable store, and a bare client of the
// board's variable service that writes its blocks byte by byte, so the
// service is tested apart from the program.
#pragma once

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/bytes.hpp"
#include "kit/variable_store_writer.hpp"
#include "sim/board_directory.hpp"
#include "sim/variable_store.hpp"

namespace vtest {

inline constexpr vq::u16 variablePort = 0xB2;
inline constexpr vq::u32 storeChipBytes = 0x10000;

inline vkit::Variable variable(std::u16string name, vkit::Bytes data, vkit::Guid vendor = vkit::setupVariableVendor) {
    return {.name = std::move(name), .vendor = vendor, .data = std::move(data)};
}

// A 64 KiB chip that holds the store's volume at its start and erased flash behind it.
inline vkit::Bytes storeChip(const vkit::VariableStore& store) {
    vkit::Bytes chip = vkit::buildVolume(vkit::variableVolume(store)).bytes;
    chip.resize(storeChipBytes, 0xFF);
    return chip;
}

inline vsim::BoardImage storeBoardImage(const vkit::VariableStore& store, const vsim::Json& variableService = {}) {
    vsim::Json config = {{"chips", {{{"size", storeChipBytes}}}}, {"smiPort", variablePort}};
    if (!variableService.is_null()) config["variableService"] = variableService;
    return {config, {storeChip(store)}};
}

inline std::unique_ptr<vsim::VirtualBoard> storeBoard(const vkit::VariableStore& store, const vsim::Json& service = {}) {
    return vsim::boardFromImage(storeBoardImage(store, service));
}

// What the board's service shows of the selected chip's store: name, vendor and data of each visible variable.
struct ShownVariable {
    std::string name;
    std::string vendor;
    vkit::Bytes data;
    vq::u32 attributes;
    bool operator==(const ShownVariable&) const = default;
};

inline std::vector<ShownVariable> shownVariables(vsim::VirtualBoard& board) {
    const std::vector<vq::u8>& chip = board.chips()[board.selectedChip()].bytes;
    std::vector<ShownVariable> shown;
    const auto store = vsim::findVariableStore(chip);
    if (!store) return shown;
    for (const vsim::StoredVariable* v : vsim::visibleVariables(*store))
        shown.push_back({vsim::narrowText(v->name), vsim::guidText(v->vendor),
                         vkit::Bytes(chip.begin() + static_cast<std::ptrdiff_t>(v->dataOffset),
                                     chip.begin() + static_cast<std::ptrdiff_t>(v->dataOffset + v->dataSize)),
                         v->attributes});
    return shown;
}

inline std::optional<vkit::Bytes> shownData(vsim::VirtualBoard& board, const std::string& name) {
    for (const ShownVariable& v : shownVariables(board))
        if (v.name == name) return v.data;
    return std::nullopt;
}

// The variable requests of the run, as "get AMITSESetup = 0" and the like.
inline std::vector<std::string> variableRequests(vsim::VirtualBoard& board) {
    std::vector<std::string> out;
    for (const vsim::Json* e : board.log().ofKind("variable-request")) {
        std::string line = (*e)["request"].get<std::string>();
        if (e->contains("name")) line += " " + (*e)["name"].get<std::string>();
        line += " = " + std::to_string((*e)["status"].get<int>());
        out.push_back(line);
    }
    return out;
}

// A client of the service that lays out its blocks itself.
class VariableClient {
public:
    // The four buffers are allocated once and reused by every call. The firmware reaches them only
    // through the physical addresses that prepare, next and call write into the blocks.
    explicit VariableClient(vsim::VirtualBoard& board)
        : board_(board),
          command_(board.allocate(48)),
          block_(board.allocate(32)),
          name_(board.allocate(nameBytes)),
          data_(board.allocate(dataBytes)) {}

    static constexpr vq::u32 nameBytes = 256;
    static constexpr vq::u32 dataBytes = 0x4000;

    // A get sends attributes 0 and the capacity as the size, so a test can offer the service less
    // room than the 0x4000-byte data buffer.
    vq::u8 get(const vkit::Guid& vendor, std::u16string_view name, vq::u32 capacity = dataBytes) {
        prepare(vendor, name, 0, capacity);
        return call(1);
    }
    // The data is copied in before the call, because the service reads it from data_ during the
    // call.
    vq::u8 set(const vkit::Guid& vendor, std::u16string_view name, vq::u32 attributes, const vkit::Bytes& data) {
        prepare(vendor, name, attributes, static_cast<vq::u32>(data.size()));
        std::copy(data.begin(), data.end(), data_);
        return call(3);
    }
    // The next name after (vendor, name), with a name buffer of `size` bytes.
    vq::u8 next(const vkit::Guid& vendor, std::u16string_view name, vq::u32 size = nameBytes) {
        // A next-name block differs from prepare's layout. The vendor takes bytes 0 to 15, the
        // name address sits at 16 and the name buffer size at 20, with nothing after them.
        std::fill_n(block_, 32, vq::u8{0});
        std::copy(vendor.bytes.begin(), vendor.bytes.end(), block_);
        writeName(name);
        vq::put32(blockSpan(), 16, board_.physicalAddress(name_));
        vq::put32(blockSpan(), 20, size);
        return call(2);
    }
    // Every name the enumeration shows, from the start to a non-zero status.
    std::vector<std::pair<std::u16string, vkit::Guid>> enumerate() {
        std::vector<std::pair<std::u16string, vkit::Guid>> names;
        vkit::Guid vendor{};
        std::u16string name;
        // The walk starts from a zero vendor and an empty name. It stops at the first non-zero
        // status or at 1000 names, so a service that never ends its list cannot hang the test.
        while (next(vendor, name) == 0 && names.size() < 1000) {
            // The service leaves the next name in the name buffer and its vendor in the first 16
            // bytes of the block, and those become the input of the following call.
            name = nameInBuffer();
            std::copy_n(block_, 16, vendor.bytes.begin());
            names.emplace_back(name, vendor);
        }
        return names;
    }

    std::span<vq::u8> blockSpan() { return {block_, 32}; }
    std::span<vq::u8> data() { return {data_, dataBytes}; }
    vq::u8 commandByte(std::size_t at) const { return command_[at]; }
    std::u16string nameInBuffer() const {
        std::u16string name;
        // The loop reads little-endian UTF-16 pairs up to a zero pair or the buffer's end. With
        // 256 bytes that is at most 128 characters, and none of them needs a terminator.
        for (std::size_t i = 0; i + 1 < nameBytes && (name_[i] | name_[i + 1]) != 0; i += 2)
            name += static_cast<char16_t>(name_[i] | name_[i + 1] << 8);
        return name;
    }

private:
    void writeName(std::u16string_view name) {
        // The whole buffer is cleared first, so a longer earlier name leaves no tail behind the
        // new one.
        std::fill_n(name_, nameBytes, vq::u8{0});
        for (std::size_t i = 0; i < name.size(); ++i) vq::put16({name_, nameBytes}, 2 * i, name[i]);
    }
    // The block layout is vendor at 0 to 15, name address at 16, attributes at 20, size at 24 and
    // data address at 28. The rest of the 32 bytes stays zero.
    void prepare(const vkit::Guid& vendor, std::u16string_view name, vq::u32 attributes, vq::u32 size) {
        std::fill_n(block_, 32, vq::u8{0});
        std::copy(vendor.bytes.begin(), vendor.bytes.end(), block_);
        writeName(name);
        vq::put32(blockSpan(), 16, board_.physicalAddress(name_));
        vq::put32(blockSpan(), 20, attributes);
        vq::put32(blockSpan(), 24, size);
        vq::put32(blockSpan(), 28, board_.physicalAddress(data_));
    }
    // Byte 1 of the command carries the subfunction in and the status out, and offset 4 holds the
    // block's address. The method returns whatever smiOut leaves in that same byte.
    vq::u8 call(vq::u8 subfunction) {
        std::fill_n(command_, 48, vq::u8{0});
        command_[1] = subfunction;
        vq::put32({command_, 48}, 4, board_.physicalAddress(block_));
        vq::SmiRegisters registers;
        registers.al = 0xEF;
        // The port goes into dx here and into the board config as smiPort, so the client and the
        // board meet on the same value.
        registers.dx = variablePort;
        registers.esi = board_.physicalAddress(command_);
        board_.smiOut(registers);
        return command_[1];
    }

    vsim::VirtualBoard& board_;
    vq::u8* command_;
    vq::u8* block_;
    vq::u8* name_;
    vq::u8* data_;
};

}  // namespace vtest
