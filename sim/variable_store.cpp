#include "sim/variable_store.hpp"

#include <algorithm>
#include <cstdio>
#include <set>
#include <string_view>
#include <utility>

namespace vsim {

namespace {

// Firmware volume header, the fields the store's volume is known by.
constexpr std::size_t fileSystemAt = 16;
constexpr std::size_t volumeLengthAt = 32;
constexpr std::size_t signatureAt = 40;
constexpr std::size_t headerLengthAt = 48;
constexpr VariableGuid nvDataFileSystem = {0x8D, 0x2B, 0xF1, 0xFF, 0x96, 0x76, 0x8B, 0x4C,
                                           0xA9, 0x85, 0x27, 0x47, 0x07, 0x5B, 0x4F, 0x50};

// Variable store header.
constexpr std::size_t storeHeaderBytes = 28;
constexpr std::size_t storeSizeAt = 16;
constexpr std::size_t storeFormatAt = 20;
constexpr std::size_t storeStateAt = 21;
constexpr u8 storeFormatted = 0x5A;
constexpr u8 storeHealthy = 0xFE;
constexpr VariableGuid authenticatedStore = {0x78, 0x2C, 0xF3, 0xAA, 0x7B, 0x94, 0x9A, 0x43,
                                             0xA1, 0x80, 0x2E, 0x14, 0x4E, 0xC3, 0x77, 0x92};
constexpr VariableGuid plainStore = {0x16, 0x36, 0xCF, 0xDD, 0x75, 0x32, 0x64, 0x41,
                                     0x98, 0xB6, 0xFE, 0x85, 0x70, 0x7F, 0xFE, 0x7D};

// Variable header: the fields both forms share, then where the forms differ.
constexpr u16 startId = 0x55AA;
constexpr std::size_t stateAt = 2;
constexpr std::size_t attributesAt = 4;
constexpr std::size_t authenticatedHeaderBytes = 60;  // + monotonic count, time stamp, key index
constexpr std::size_t authenticatedSizesAt = 36;
constexpr std::size_t plainHeaderBytes = 32;
constexpr std::size_t plainSizesAt = 8;
constexpr std::size_t headerAlignment = 4;

u16 get16(std::span<const u8> b, std::size_t at) { return static_cast<u16>(b[at] | b[at + 1] << 8); }
u32 get32(std::span<const u8> b, std::size_t at) {
    return u32{b[at]} | u32{b[at + 1]} << 8 | u32{b[at + 2]} << 16 | u32{b[at + 3]} << 24;
}
u64 get64(std::span<const u8> b, std::size_t at) { return u64{get32(b, at)} | u64{get32(b, at + 4)} << 32; }
void set32(std::vector<u8>& b, std::size_t at, u32 value) {
    for (std::size_t i = 0; i < 4; ++i) b[at + i] = static_cast<u8>(value >> (8 * i));
}
bool holds(std::span<const u8> b, std::size_t at, std::size_t width) { return at <= b.size() && width <= b.size() - at; }
bool equalAt(std::span<const u8> b, std::size_t at, const VariableGuid& guid) {
    return holds(b, at, guid.size()) && std::equal(guid.begin(), guid.end(), b.begin() + static_cast<std::ptrdiff_t>(at));
}
std::size_t alignUp(std::size_t value) { return (value + headerAlignment - 1) & ~(headerAlignment - 1); }
std::size_t sizesAt(const VariableStore& store) { return store.authenticated ? authenticatedSizesAt : plainSizesAt; }

// The store behind the volume at `at`, when its header is sound.
std::optional<VariableStore> storeInVolume(std::span<const u8> bytes, std::size_t at) {
    if (!equalAt(bytes, at + fileSystemAt, nvDataFileSystem) || !holds(bytes, at, headerLengthAt + 2)) return std::nullopt;
    const u64 volumeLength = get64(bytes, at + volumeLengthAt);
    const std::size_t headerLength = get16(bytes, at + headerLengthAt);
    if (volumeLength > bytes.size() - at || headerLength + storeHeaderBytes > volumeLength) return std::nullopt;
    VariableStore store;
    store.volume = at;
    store.begin = at + headerLength;
    if (equalAt(bytes, store.begin, authenticatedStore))
        store.authenticated = true;
    else if (!equalAt(bytes, store.begin, plainStore))
        return std::nullopt;
    const u32 size = get32(bytes, store.begin + storeSizeAt);
    if (size < storeHeaderBytes || size > volumeLength - headerLength) return std::nullopt;
    if (bytes[store.begin + storeFormatAt] != storeFormatted || bytes[store.begin + storeStateAt] != storeHealthy)
        return std::nullopt;
    store.end = store.begin + size;
    store.headerSize = store.authenticated ? authenticatedHeaderBytes : plainHeaderBytes;
    return store;
}

void readVariables(std::span<const u8> bytes, VariableStore& store) {
    std::size_t at = alignUp(store.begin + storeHeaderBytes);
    while (at + store.headerSize <= store.end && get16(bytes, at) == startId) {
        StoredVariable v;
        v.offset = at;
        v.stateOffset = at + stateAt;
        v.state = bytes[at + stateAt];
        v.attributes = get32(bytes, at + attributesAt);
        v.nameSize = get32(bytes, at + sizesAt(store));
        v.dataSize = get32(bytes, at + sizesAt(store) + 4);
        std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(at + sizesAt(store) + 8), 16, v.vendor.begin());
        v.nameOffset = at + store.headerSize;
        if (v.nameSize > store.end - v.nameOffset || v.dataSize > store.end - v.nameOffset - v.nameSize) break;
        v.dataOffset = v.nameOffset + v.nameSize;
        for (std::size_t i = 0; i + 1 < v.nameSize; i += 2) {
            const char16_t c = get16(bytes, v.nameOffset + i);
            if (c == 0) break;
            v.name += c;
        }
        v.end = alignUp(v.dataOffset + v.dataSize);
        at = v.end;
        store.variables.push_back(std::move(v));
    }
    store.freeSpace = std::min(at, store.end);
}

}  // namespace

std::optional<VariableStore> findVariableStore(std::span<const u8> bytes) {
    // The store is looked for afresh on every call of the service, so the
    // signature is searched for (find is vectorised) rather than tested at
    // every 16-byte step of the chip.
    const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    for (std::size_t hit = text.find("_FVH", signatureAt); hit != std::string_view::npos;
         hit = text.find("_FVH", hit + 1)) {
        const std::size_t at = hit - signatureAt;
        if (at % 16 != 0) continue;
        std::optional<VariableStore> store = storeInVolume(bytes, at);
        if (!store) continue;
        readVariables(bytes, *store);
        return store;
    }
    return std::nullopt;
}

std::vector<const StoredVariable*> visibleVariables(const VariableStore& store) {
    // The names of the added copies, looked up once: a store may hold
    // thousands of variables, and the service reads it on every call.
    std::set<std::pair<VariableGuid, std::u16string_view>> added;
    for (const StoredVariable& v : store.variables)
        if (v.state == variableAdded) added.emplace(v.vendor, v.name);
    // One copy of a name is shown, the first in store order, and no empty
    // name: a damaged store that holds either would otherwise enumerate in a
    // circle, since the next name is found after the copy that carries the
    // previous one, and an empty previous name starts from the beginning.
    std::set<std::pair<VariableGuid, std::u16string_view>> shown;
    std::vector<const StoredVariable*> visible;
    for (const StoredVariable& v : store.variables) {
        if (!v.live() || v.name.empty()) continue;
        const bool replaced = v.inTransition() && added.contains({v.vendor, v.name});
        if (!replaced && shown.emplace(v.vendor, v.name).second) visible.push_back(&v);
    }
    return visible;
}

std::vector<u8> variableRecord(const VariableStore& store, const VariableGuid& vendor, std::u16string_view name,
                               u32 attributes, std::span<const u8> data) {
    const u32 nameSize = static_cast<u32>(2 * (name.size() + 1));
    std::vector<u8> record(store.headerSize, 0);
    record[0] = static_cast<u8>(startId);
    record[1] = static_cast<u8>(startId >> 8);
    record[stateAt] = 0xFF;
    set32(record, attributesAt, attributes);
    set32(record, sizesAt(store), nameSize);
    set32(record, sizesAt(store) + 4, static_cast<u32>(data.size()));
    std::copy(vendor.begin(), vendor.end(), record.begin() + static_cast<std::ptrdiff_t>(sizesAt(store) + 8));
    for (const char16_t c : name) {
        record.push_back(static_cast<u8>(c));
        record.push_back(static_cast<u8>(c >> 8));
    }
    record.insert(record.end(), {0, 0});
    record.insert(record.end(), data.begin(), data.end());
    record.resize(alignUp(record.size()), 0xFF);
    return record;
}

std::string guidText(const VariableGuid& g) {
    char text[40];
    std::snprintf(text, sizeof text, "%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X", g[3], g[2],
                  g[1], g[0], g[5], g[4], g[7], g[6], g[8], g[9], g[10], g[11], g[12], g[13], g[14], g[15]);
    return text;
}

std::string narrowText(std::u16string_view name) {
    std::string text;
    for (const char16_t c : name) text += (c >= 0x20 && c < 0x7F) ? static_cast<char>(c) : '?';
    return text;
}

}  // namespace vsim
