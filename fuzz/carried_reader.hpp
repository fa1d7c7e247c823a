// A reader of its own for what an update must carry from a board's flash
// into the image, used as the whole-run fuzz target's oracle. It reads the
// firmware volumes, the descriptor record, its carry-over table, the
// identity record and the Intel flash descriptor's GbE region straight from
// the bytes, written apart from the program's image/ code, so that a fault
// there cannot hide behind the same fault in the judge.
//
// What it answers is the image as the programmed chip must hold it: the
// update image with the board data, every listed area, the OEM data and the
// GbE region taken from the flash wherever the flash holds them in a form a
// reader can find, and the file checksums the carrying repairs. Where the
// rules leave the outcome to the program (an area or an OEM data length that
// runs past its file), the bytes concerned are marked as not judged; where
// no update may complete at all (an area's format differs, the OEM data
// lengths or identifiers differ, the image lacks what the flash's items
// need), it says so.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace vfuzz::carried {

using Bytes = std::span<const std::uint8_t>;

inline std::uint32_t get16(Bytes b, std::size_t at) { return b[at] | std::uint32_t{b[at + 1]} << 8; }
inline std::uint32_t get24(Bytes b, std::size_t at) { return get16(b, at) | std::uint32_t{b[at + 2]} << 16; }
inline std::uint32_t get32(Bytes b, std::size_t at) { return get16(b, at) | get16(b, at + 2) << 16; }
// An FFS file's 24-bit size, at offset 20 of its header.
inline std::uint32_t fileSize(Bytes b, std::size_t file) { return get24(b, file + 20); }
inline std::uint64_t get64(Bytes b, std::size_t at) { return get32(b, at) | std::uint64_t{get32(b, at + 4)} << 32; }
inline bool has(Bytes b, std::size_t at, std::size_t n) { return at <= b.size() && n <= b.size() - at; }
inline bool textAt(Bytes b, std::size_t at, std::string_view text) {
    return has(b, at, text.size()) && std::memcmp(b.data() + at, text.data(), text.size()) == 0;
}

// The firmware volume header's fixed part, up to its block map.
inline constexpr std::size_t volumeFixedHeader = 56;
inline constexpr std::size_t fileHeader = 24;
inline constexpr std::uint8_t checksumAttribute = 0x40;

// A volume at `v` whose header lies whole in the buffer: signature, a header
// at least as long as its fixed part, and the 16-bit sum of the header zero.
inline bool volumeHeaderValid(Bytes b, std::size_t v) {
    if (!has(b, v, volumeFixedHeader) || !textAt(b, v + 40, "_FVH")) return false;
    const std::size_t n = get16(b, v + 48);
    if (n < volumeFixedHeader || !has(b, v, n)) return false;
    std::uint32_t sum = 0;
    for (std::size_t i = 0; i + 1 < n; i += 2) sum += get16(b, v + i);
    if (n % 2 != 0) sum += b[v + n - 1];
    return (sum & 0xFFFF) == 0;
}

inline std::uint64_t volumeLength(Bytes b, std::size_t v) { return get64(b, v + 32); }

inline bool fileHeaderValid(Bytes b, std::size_t f) {
    if (!has(b, f, fileHeader)) return false;
    std::uint8_t sum = 0;
    for (std::size_t i = 0; i < fileHeader; ++i)
        if (i != 17 && i != 23) sum = static_cast<std::uint8_t>(sum + b[f + i]);
    return sum == 0;
}

inline std::uint8_t dataSum(Bytes b, std::size_t f) {
    std::uint8_t sum = 0;
    const std::size_t size = fileSize(b, f);
    for (std::size_t i = fileHeader; i < size; ++i) sum = static_cast<std::uint8_t>(sum + b[f + i]);
    return sum;
}

// The files of a volume, walked from its header on: each file's start, up to
// an erased or empty size field, the volume's end or the buffer's. A file
// that runs past the buffer ends the walk as not whole.
struct Walk {
    std::vector<std::size_t> files;
    bool whole = true;  // no file ran past the buffer or the volume
};

inline Walk walkFiles(Bytes b, std::size_t v) {
    Walk walk;
    const std::uint64_t length = volumeLength(b, v);
    std::uint64_t offset = get16(b, v + 48);
    while (offset < length) {
        const std::uint64_t at = v + offset;
        if (!has(b, static_cast<std::size_t>(std::min<std::uint64_t>(at, b.size())), fileHeader) || at > b.size()) {
            walk.whole = false;
            break;
        }
        const std::uint32_t size = fileSize(b, static_cast<std::size_t>(at));
        if (size == 0 || size == 0xFFFFFF) break;
        // A file that runs past the volume's end ends the walk there; one
        // that runs past the buffer cannot be read whole.
        if (size < fileHeader || !has(b, static_cast<std::size_t>(at), size)) {
            walk.whole = false;
            break;
        }
        walk.files.push_back(static_cast<std::size_t>(at));
        offset += (size + 7u) & ~std::uint64_t{7};
    }
    return walk;
}

inline bool volumeValid(Bytes b, std::size_t v) {
    if (!volumeHeaderValid(b, v)) return false;
    if (volumeLength(b, v) > b.size() - v) return false;  // v lies inside b: the header was read there
    const Walk walk = walkFiles(b, v);
    if (!walk.whole) return false;
    for (const std::size_t f : walk.files) {
        if ((b[f + 19] & checksumAttribute) == 0) continue;
        if (!fileHeaderValid(b, f) || static_cast<std::uint8_t>(dataSum(b, f) + b[f + 17]) != 0) return false;
    }
    return true;
}

inline std::optional<std::size_t> fileNamed(Bytes b, std::size_t v, Bytes name) {
    for (const std::size_t f : walkFiles(b, v).files)
        if (std::equal(name.begin(), name.end(), b.begin() + static_cast<std::ptrdiff_t>(f))) return f;
    return std::nullopt;
}

inline constexpr std::array<std::uint8_t, 16> recordFileName = {0x88, 0x4F, 0xE1, 0x56, 0x4B, 0x23, 0x34, 0x4C,
                                                                0xB2, 0x04, 0x29, 0x96, 0x70, 0x44, 0x72, 0x47};

// The descriptor record in the volume at v over n bytes: the first "$BDR"
// with the marker; it counts only inside a file of the record's name.
struct Record {
    std::size_t volume = 0;
    std::size_t at = 0;  // the tag
};

enum class Search { found, none, wrongFile };

inline Search recordIn(Bytes b, std::size_t v, std::uint64_t n, Record& out) {
    const std::size_t end = static_cast<std::size_t>(std::min<std::uint64_t>(v + n, b.size()));
    for (std::size_t at = v; at + 4 <= end; ++at) {
        if (!textAt(b, at, "$BDR")) continue;
        if (!has(b, at, 10) || get16(b, at + 8) != 0x5AA5) continue;
        if (at < v + 28 || !std::equal(recordFileName.begin(), recordFileName.end(), b.begin() + static_cast<std::ptrdiff_t>(at - 28)))
            return Search::wrongFile;
        out = {v, at};
        return Search::found;
    }
    return Search::none;
}

// The flash's record: volumes at 4 KiB steps down from the top, the first
// found wins.
inline Search flashRecord(Bytes flash, Record& out) {
    for (std::size_t d = 0x1000; d <= flash.size(); d += 0x1000) {
        const std::size_t v = flash.size() - d;
        if (!volumeValid(flash, v)) continue;
        const Search s = recordIn(flash, v, std::min<std::uint64_t>(volumeLength(flash, v) & 0xFFFFFFFF, d), out);
        if (s != Search::none) return s;
    }
    return Search::none;
}

// The image's record: from its start, over each valid volume, else 4 KiB on.
inline Search imageRecord(Bytes image, Record& out) {
    std::size_t p = 0;
    while (p < image.size()) {
        if (volumeValid(image, p)) {
            const std::uint64_t n = volumeLength(image, p) & 0xFFFFFFFF;
            const Search s = recordIn(image, p, n, out);
            if (s != Search::none) return s;
            p += static_cast<std::size_t>(std::max<std::uint64_t>(n, 0x1000));
        } else {
            p += 0x1000;
        }
    }
    return Search::none;
}

// The identity record: "$FID" 44 bytes into a file whose header holds.
inline std::optional<std::size_t> identityIn(Bytes b, std::size_t v) {
    const std::size_t end = static_cast<std::size_t>(std::min<std::uint64_t>(v + (volumeLength(b, v) & 0xFFFFFFFF), b.size()));
    for (std::size_t at = v; at + 4 <= end; ++at)
        if (textAt(b, at, "$FID") && at >= 44 && fileHeaderValid(b, at - 44)) return at;
    return std::nullopt;
}

struct Range {
    std::size_t offset = 0;
    std::size_t length = 0;
};

// The GbE region of a flash descriptor at the start of `b`.
inline std::optional<Range> gbeRegion(Bytes b) {
    if (!has(b, 0, 24) || get32(b, 16) != 0x0FF0A55A) return std::nullopt;
    const std::size_t section = std::size_t{b[22]} * 16;
    if (!has(b, section + 12, 4)) return std::nullopt;
    const std::uint32_t base = get16(b, section + 12) & 0x1FFF;
    const std::uint32_t limit = get16(b, section + 14) & 0x1FFF;
    if (base == 0x1FFF || limit == 0) return std::nullopt;
    const std::int64_t length = (std::int64_t{limit} + 1) * 0x1000 - std::int64_t{base} * 0x1000;
    if (length <= 0) return std::nullopt;
    return Range{std::size_t{base} * 0x1000, static_cast<std::size_t>(length)};
}

struct Options {
    bool noId = false;     // \NoId: no board data, area or OEM data carried
    bool clearDmi = false;  // /C: the "imd$" area stays as the image has it
};

// What the programmed chip must hold after a completed update of `flash`
// with `image` (both whole, of one size).
struct Expectation {
    bool mayComplete = true;    // false: no update of this pair may end with the completion line
    const char* why = "";       // why not
    std::vector<std::uint8_t> bytes;  // the image with the carried items
    std::vector<bool> judged;   // bytes the judge does not hold to `bytes`: false
    // The flash's GbE region when it could not be carried into the image:
    // an update may complete only by leaving it where it is.
    std::optional<Range> keepInPlace;
};

inline void fixChecksum(std::vector<std::uint8_t>& image, std::size_t file, bool always) {
    const Bytes b(image);
    if (!has(b, file, fileHeader)) return;
    const std::size_t size = fileSize(b, file);
    if (size < fileHeader || !has(b, file, size)) return;
    if ((image[file + 19] & checksumAttribute) != 0)
        image[file + 17] = static_cast<std::uint8_t>(0 - dataSum(b, file));
    else if (always)
        image[file + 17] = 0xAA;
}

inline bool sameBytes(Bytes a, std::size_t at, Bytes b, std::size_t bt, std::size_t n) {
    return has(a, at, n) && has(b, bt, n) && std::memcmp(a.data() + at, b.data() + bt, n) == 0;
}

inline Expectation expectedUpdate(Bytes flash, Bytes image, const Options& options) {
    Expectation e;
    e.bytes.assign(image.begin(), image.end());
    e.judged.assign(image.size(), true);
    const auto refuse = [&e](const char* why) {
        e.mayComplete = false;
        e.why = why;
        return e;
    };
    const auto unjudged = [&e](std::size_t at, std::size_t n) {
        for (std::size_t i = at; i < std::min(e.judged.size(), at + n); ++i) e.judged[i] = false;
    };
    if (flash.size() != image.size()) return refuse("the image is not the flash's size");

    Record rom{}, file{};
    const Search romSearch = flashRecord(flash, rom);
    const Search fileSearch = imageRecord(image, file);
    if (romSearch == Search::wrongFile) return refuse("the flash's record is in a file of another name");
    if (fileSearch != Search::found) return refuse("the image holds no record in a file of its name");
    const bool romFound = romSearch == Search::found && has(flash, rom.at, 194);
    if (!has(image, file.at, 194)) return refuse("the image's record runs past the image");

    // The image side is read from the buffer being carried into, as the
    // program reads its image buffer while it writes into it.
    const Bytes into(e.bytes);
    if (!options.noId && romFound) {
        // The board data.
        std::copy_n(flash.begin() + static_cast<std::ptrdiff_t>(rom.at + 160), 32,
                    e.bytes.begin() + static_cast<std::ptrdiff_t>(file.at + 160));
        // The listed areas: each of the flash's entries into each image entry of its name.
        const std::size_t romTable = rom.at + get16(flash, rom.at + 100);
        const std::size_t fileTable = file.at + get16(into, file.at + 100);
        for (std::size_t r = 0; r < flash[rom.at + 102]; ++r) {
            const std::size_t re = romTable + 32 * r;
            if (!has(flash, re, 32)) {
                unjudged(0, e.bytes.size());
                return e;
            }
            for (std::size_t f = 0; f < into[file.at + 102]; ++f) {
                const std::size_t fe = fileTable + 32 * f;
                if (!has(into, fe, 32)) {
                    unjudged(0, e.bytes.size());
                    return e;
                }
                if (!sameBytes(flash, re + 10, into, fe + 10, 16)) continue;
                if (!sameBytes(flash, re + 26, into, fe + 26, 2)) return refuse("an area's format differs");
                const std::size_t length = get32(flash, re + 4);
                if (get32(into, fe + 4) < length) continue;
                const Bytes name = flash.subspan(re + 10, 16);
                const auto from = fileNamed(flash, rom.volume, name);
                const auto dest = fileNamed(into, file.volume, name);
                if (!from || !dest) continue;
                if (options.clearDmi && textAt(flash, re, "imd$")) continue;
                if (!has(flash, *from + 28, length) || !has(into, *dest + 28, length) ||
                    28 + length > fileSize(flash, *from) || 28 + length > fileSize(into, *dest)) {
                    // Past its file: how that counts is the program's choice.
                    unjudged(*dest, std::max<std::size_t>(fileSize(into, *dest), 28 + length));
                    continue;
                }
                std::copy_n(flash.begin() + static_cast<std::ptrdiff_t>(*from + 28), length,
                            e.bytes.begin() + static_cast<std::ptrdiff_t>(*dest + 28));
                fixChecksum(e.bytes, *dest, false);
            }
        }
        // The OEM data of the identity record.
        if (const auto romFid = identityIn(flash, rom.volume)) {
            const auto fileFid = identityIn(into, file.volume);
            if (!fileFid || !has(into, *fileFid, 71) || into[*fileFid + 4] < 4)
                return refuse("the flash has an identity record, the image none it may use");
            if (!has(flash, *romFid, 71)) {
                unjudged(*fileFid, 71);
            } else {
                const std::size_t length = get32(flash, *romFid + 67);
                if (length != get32(into, *fileFid + 67)) return refuse("the OEM data lengths differ");
                const bool bothExempt = textAt(flash, rom.at + 32, "3K62TW2S") && textAt(into, file.at + 32, "3K62TW2S");
                if (!bothExempt && !sameBytes(flash, *romFid + 53, into, *fileFid + 53, 14))
                    return refuse("the OEM identifiers differ");
                const std::size_t fidFile = *fileFid - 44;
                if (!has(flash, *romFid + 71, length) || !has(into, *fileFid + 71, length) ||
                    44 + 71 + length > fileSize(into, fidFile)) {
                    unjudged(fidFile, std::max<std::size_t>(fileSize(into, fidFile), 44 + 71 + length));
                } else {
                    std::copy_n(flash.begin() + static_cast<std::ptrdiff_t>(*romFid + 71), length,
                                e.bytes.begin() + static_cast<std::ptrdiff_t>(*fileFid + 71));
                    fixChecksum(e.bytes, fidFile, true);
                }
            }
        }
    }

    // The GbE region.
    if (!textAt(into, file.at + 32, "3K58TW2R")) {
        if (textAt(into, file.at + 32, "3K57TW2Q") && textAt(into, file.at + 40, "R07k") &&
            get16(into, file.at + 44) == 2013 && into[file.at + 46] == 10 && into[file.at + 47] == 1)
            return refuse("the image is the one refused release");
        const bool exempt = romFound && textAt(flash, rom.at + 32, "3K57TW2Q") && textAt(flash, rom.at + 40, "R07k") &&
                            get16(flash, rom.at + 44) == 2013 && flash[rom.at + 46] == 10 && flash[rom.at + 47] == 1;
        const auto flashGbe = gbeRegion(flash);
        if (!exempt && flashGbe) {
            const auto imageGbe = gbeRegion(into);
            if (!imageGbe || imageGbe->length != flashGbe->length || !has(flash, flashGbe->offset, flashGbe->length) ||
                !has(into, imageGbe->offset, imageGbe->length)) {
                e.keepInPlace = Range{flashGbe->offset, std::min(flashGbe->length, flash.size() - std::min(flash.size(), flashGbe->offset))};
            } else {
                std::copy_n(flash.begin() + static_cast<std::ptrdiff_t>(flashGbe->offset), flashGbe->length,
                            e.bytes.begin() + static_cast<std::ptrdiff_t>(imageGbe->offset));
            }
        }
    }
    return e;
}

}  // namespace vfuzz::carried
