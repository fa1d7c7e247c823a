/*
 * Turns a VariableStore into the bytes of an NV-data firmware volume and writes such a volume into
 * an image. variableBytes lays out one variable: a 60-byte header, its UTF-16LE name with
 * terminator, its data, then 0xFF padding to 4 bytes. storeBytes puts a 28-byte store header
 * before the variables and joins them. variableVolume hands the result to buildVolume as a raw
 * body. boardVariables builds sample stores per generation, and replaceVariables rebuilds the
 * first NV-data volume it finds in an image, in place.
 */
#include "kit/variable_store_writer.hpp"

#include <algorithm>
#include <stdexcept>

#include "core/bytes.hpp"

namespace vkit {

namespace {

constexpr std::size_t storeHeaderSize = 28;
constexpr u8 storeFormatted = 0x5A;
constexpr u8 storeHealthy = 0xFE;
constexpr std::size_t variableHeaderSize = 60;  // authenticated: with monotonic count, time stamp, key index
constexpr u16 variableStartId = 0x55AA;
constexpr std::size_t variableAlignment = 4;

Bytes variableBytes(const Variable& variable) {
    // Name size in bytes: two per UTF-16 unit plus the terminator, so "Timeout" (7 units) gives
    // 16.
    const u32 nameSize = static_cast<u32>(2 * (variable.name.size() + 1));
    // Zero-filled, so byte 3 and offsets 8 to 35 (the authenticated fields) stay zero.
    Bytes bytes(variableHeaderSize, 0);
    const std::span<u8> header(bytes);
    vq::put16(header, 0, variableStartId);
    header[2] = variable.state;
    vq::put32(header, 4, variable.attributes);
    vq::put32(header, 36, nameSize);
    vq::put32(header, 40, static_cast<u32>(variable.data.size()));
    // The vendor GUID fills offsets 44 to 59, the header's end.
    std::copy(variable.vendor.bytes.begin(), variable.vendor.bytes.end(), bytes.begin() + 44);
    for (const char16_t c : variable.name) bytes.insert(bytes.end(), {static_cast<u8>(c), static_cast<u8>(c >> 8)});
    bytes.insert(bytes.end(), {0, 0});
    bytes.insert(bytes.end(), variable.data.begin(), variable.data.end());
    // Rounds up to a multiple of 4 with erased bytes: for "Timeout", 60 + 16 + 2 bytes of data =
    // 78, padded to 80.
    bytes.resize((bytes.size() + variableAlignment - 1) & ~(variableAlignment - 1), 0xFF);
    return bytes;
}

Bytes storeBytes(const VariableStore& store) {
    // The store fills the volume after its 72-byte header: 0xE000 - 72 = 0xDFB8. This holds
    // because variableVolume gives no block map, so buildVolume writes a one-run header of exactly
    // that size.
    const u32 size = store.length - static_cast<u32>(volumeHeaderSize);
    Bytes bytes(storeHeaderSize, 0);
    // The store's first 16 bytes are its format GUID.
    std::copy(authenticatedVariableStore.bytes.begin(), authenticatedVariableStore.bytes.end(), bytes.begin());
    vq::put32(bytes, 16, size);
    bytes[20] = storeFormatted;
    bytes[21] = storeHealthy;
    for (const Variable& variable : store.variables) {
        const Bytes one = variableBytes(variable);
        bytes.insert(bytes.end(), one.begin(), one.end());
    }
    // The size checked includes the store header; buildVolume leaves the space after the last
    // variable erased.
    if (bytes.size() > size) throw std::invalid_argument("the variables do not fit in their store");
    return bytes;
}

using namespace std::string_view_literals;

// Copies characters as bytes; the literals end in "\0"sv, so the terminator is kept ("en-US\0"
// gives 6 bytes).
Bytes text(std::string_view characters) { return Bytes(characters.begin(), characters.end()); }

}  // namespace

Volume variableVolume(const VariableStore& store) {
    // Without this check, the store size computed in storeBytes would underflow.
    if (store.length < volumeHeaderSize + storeHeaderSize)
        throw std::invalid_argument("a variable store volume needs room for its headers");
    return {.length = store.length, .blockSize = store.blockSize, .fileSystem = nvDataFileSystem, .body = storeBytes(store)};
}

VariableStore boardVariables(u32 generation) {
    // Generation 0 gives 0x100, generation 1 gives 0x200. Apart from the timeout, the language and
    // the deleted copy, this seed is the only input that differs between generations.
    const u32 seed = 0x100 * (generation + 1);
    const u8 timeout = generation == 0 ? 5 : 1;
    VariableStore store;
    std::vector<Variable>& v = store.variables;
    v.push_back({.name = u"Timeout", .vendor = globalVariableVendor, .data = {timeout, 0}});
    v.push_back({.name = u"PlatformLang", .vendor = globalVariableVendor, .data = text(generation == 0 ? "de-DE\0"sv : "en-US\0"sv)});
    v.push_back({.name = u"Setup", .vendor = boardSetupVendor, .data = filler(0x240, seed + 1)});
    // The deleted copy comes before its live replacement.
    if (generation == 0)
        v.push_back({.name = u"AMITSESetup", .vendor = setupVariableVendor, .data = filler(600, seed + 9),
                     .state = variableStateDeleted});
    v.push_back({.name = u"AMITSESetup", .vendor = setupVariableVendor, .data = filler(600, seed + 2)});
    v.push_back({.name = u"BootOrder", .vendor = globalVariableVendor, .data = {0, 0, 1, 0}});
    v.push_back({.name = u"Boot0000", .vendor = globalVariableVendor, .data = filler(0x5C, seed + 3)});
    v.push_back({.name = u"MemoryTypeInformation", .vendor = memoryTypeVendor,
                 .attributes = variableNonVolatile | variableBootService, .data = filler(0x30, seed + 4)});
    return store;
}

bool replaceVariables(std::span<u8> image, VariableStore variables) {
    constexpr std::size_t fileSystemAt = 16;
    constexpr std::size_t lengthAt = 32;
    constexpr std::size_t signatureAt = 40;
    // Tries every 16-byte step, the volume alignment, while a whole 72-byte header still fits.
    for (std::size_t at = 0; at + volumeHeaderSize <= image.size(); at += 16) {
        const auto here = image.subspan(at);
        if (!vq::hasTag(here, signatureAt, "_FVH") ||
            !std::equal(nvDataFileSystem.bytes.begin(), nvDataFileSystem.bytes.end(), here.begin() + fileSystemAt))
            continue;
        const u64 length = vq::le64(here, lengthAt);
        // A volume running past the image's end leaves the image untouched.
        if (length > here.size()) return false;
        variables.length = static_cast<u32>(length);
        // Offset 60 is the length field of the first block-map run.
        variables.blockSize = vq::le32(here, 60);
        const Bytes volume = buildVolume(variableVolume(variables)).bytes;
        // variableVolume and buildVolume throw before anything is copied, so the image is either
        // fully rewritten, with a fresh header checksum, or left unchanged.
        std::copy(volume.begin(), volume.end(), here.begin());
        return true;
    }
    return false;
}

}  // namespace vkit
