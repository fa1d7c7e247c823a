/*
 * Turns a parsed board.json document into a BoardConfig. parseBoardConfig stores the document and
 * file name, then readCoreKeys reads the core keys through Sections rooted at top(). Those
 * Sections share the config's ledger, so every key asked about is noted. Devices later read their
 * own parts through section() against the same ledger. When reading throws, the misspelling check
 * runs first, so a likely misspelt key is reported in place of the original error.
 */
#include "sim/board_config.hpp"

#include "sim/byte_text.hpp"

namespace vsim {

// The empty path makes error messages name top-level keys without a prefix.
Section BoardConfig::top() const { return Section(document, file, "", ledger); }

Section BoardConfig::section(const char* key) const { return top().object(key); }

void refuseUnknownKeys(const BoardConfig& config) {
    // The two checks differ only in the flag passed to firstUnknown; both name the file before the
    // key.
    if (auto unknown = config.ledger->firstUnknown(config.document, false)) throw ConfigError(config.file + ": " + *unknown);
}

void refuseMisspeltKeys(const BoardConfig& config) {
    if (auto unknown = config.ledger->firstUnknown(config.document, true)) throw ConfigError(config.file + ": " + *unknown);
}

namespace {

// An absent "keys" gives an empty list; raw() also notes the whole value as taken in the ledger.
// Strings add one key per character byte, so ["ab", 13] gives 0x61, 0x62, 0x0D.
std::vector<u8> parseKeys(const Section& top) {
    std::vector<u8> keys;
    const Json& list = top.raw("keys");
    if (list.is_null()) return keys;
    if (!list.is_array()) top.fail("keys", "expected a list of key codes or strings");
    for (std::size_t i = 0; i < list.size(); ++i) {
        const Json& item = list[i];
        if (item.is_string()) {
            for (char c : item.get<std::string>()) keys.push_back(static_cast<u8>(c));
            continue;
        }
        u64 code = 0;
        // A string item is always read as characters, never as a number: "27" gives '2' and '7',
        // not code 27. A number above 255 is refused here.
        if (!parseNumber(item, code) || code > 255)
            top.fail("keys[" + std::to_string(i) + "]", "expected a key code 0 to 255 or a string");
        keys.push_back(static_cast<u8>(code));
    }
    return keys;
}

FileFaults parseFileFaults(const Section& files) {
    FileFaults f;
    const Json& opens = files.raw("openFails");
    // true or false sets the all-opens flag; a list names single files; null, meaning absent,
    // leaves both unset.
    if (opens.is_boolean()) {
        f.allOpensFail = opens.get<bool>();
    } else if (opens.is_array()) {
        for (std::size_t i = 0; i < opens.size(); ++i) {
            const std::string key = "openFails[" + std::to_string(i) + "]";
            if (!opens[i].is_string()) files.fail(key, "expected a file name");
            // Written as the run records the names the program opens: one character per byte.
            std::optional<std::string> name = textBytes(opens[i].get<std::string>());
            // textBytes refuses any character above U+00FF, so the stored name is the exact byte
            // string that the program would pass.
            if (!name) files.fail(key, "expected a file name of characters U+0000 to U+00FF, one for each byte");
            f.openFails.push_back(std::move(*name));
        }
    } else if (!opens.is_null()) {
        files.fail("openFails", "expected true, false or a list of file names");
    }
    // Each limit is an unsigned 32-bit value at most; an absent key leaves its optional empty,
    // meaning no limit.
    constexpr u64 most = 0xFFFFFFFFull;
    if (files.has("shortReadBytes")) f.shortReadBytes = files.number("shortReadBytes", most);
    if (files.has("shortWriteBytes")) f.shortWriteBytes = files.number("shortWriteBytes", most);
    if (files.has("diskFullBytes")) f.diskFullBytes = files.number("diskFullBytes", most);
    return f;
}

}  // namespace

namespace {

void readCoreKeys(BoardConfig& config) {
    const Section top = config.top();

    config.preset = top.textOr("preset", "");
    const auto chips = top.objects("chips");
    if (chips.empty()) top.fail("chips", "a board needs one or two flash chips");
    if (chips.size() > 2) top.fail("chips", "a board has at most two flash chips");
    for (std::size_t i = 0; i < chips.size(); ++i) {
        ChipConfig chip;
        chip.file = chips[i].textOr("file", "flash" + std::to_string(i) + ".bin");
        // Refusing '/' and a leading '.' keeps the file inside the board directory and rules out
        // "..".
        if (chip.file.empty() || chip.file.find('/') != std::string::npos || chip.file[0] == '.')
            chips[i].fail("file", "expected a plain file name inside the board directory");
        const u64 size = chips[i].number("size", 0x80000000ull);
        // Example: 0x30000 & 0x2FFFF is 0x20000, not zero, so it is refused. The upper bound of
        // 0x80000000 keeps the size within a u32.
        if (size < 0x10000 || (size & (size - 1)) != 0)
            chips[i].fail("size", "expected a power of two of at least 65536 bytes");
        chip.size = static_cast<u32>(size);
        config.chips.push_back(chip);
    }
    // With one chip only 0 is allowed; with two, 0 or 1.
    config.selectedChip = static_cast<unsigned>(top.numberOr("selectedChip", 0, config.chips.size() - 1));
    config.smiPort = static_cast<u16>(top.numberOr("smiPort", 0xB2, 0xFFFF));
    config.cursorShape = static_cast<u16>(top.numberOr("cursorShape", 0x0607, 0xFFFF));
    config.dosScreen = parseDosScreen(top);
    config.keys = parseKeys(top);

    // An absent "faults" yields an empty section, so "files" and "heap" are empty too and every
    // default applies.
    const Section faults = top.object("faults");
    config.fileFaults = parseFileFaults(faults.object("files"));
    const Section heap = faults.object("heap");
    // The defaults of 0 mean that allocations never fail and have no size limit.
    config.heapFaults.failFrom = heap.numberOr("failFrom", 0, ~0ull);
    config.heapFaults.maxBlock = heap.numberOr("maxBlock", 0, ~0ull);
}

}  // namespace

BoardConfig parseBoardConfig(Json document, std::string file) {
    BoardConfig config;
    config.file = std::move(file);
    config.document = std::move(document);
    try {
        readCoreKeys(config);
    } catch (const ConfigError&) {
        refuseMisspeltKeys(config);
        throw;
    }
    return config;
}

}  // namespace vsim
