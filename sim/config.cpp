/*
 * Helpers that read board.json. parseJsonText turns parse errors into a ConfigError that gives the
 * line and column. parseNumber accepts unsigned JSON integers and decimal or 0x-hex strings. A
 * Section wraps one JSON object with the file name and a dotted key path, so every failure names
 * both. Each key it is asked about is noted in the shared KeyLedger. Nested Sections come from
 * object() and objects(), which extend the path and share the same ledger.
 */
#include "sim/config.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdlib>

namespace vsim {

namespace {
// Static values, so the references returned for absent keys stay valid for the life of the
// program.
const Json& nullJson() {
    static const Json value;
    return value;
}
const Json& emptyObject() {
    static const Json value = Json::object();
    return value;
}
}  // namespace

Json parseJsonText(const std::string& text, const std::string& file) {
    try {
        return Json::parse(text);
    } catch (const Json::parse_error& e) {
        // The parser counts bytes from 1 up to the one it stopped at.
        const std::size_t at = std::min<std::size_t>(e.byte == 0 ? 0 : e.byte - 1, text.size());
        std::size_t line = 1;
        std::size_t lineStart = 0;
        for (std::size_t i = 0; i < at; ++i)
            if (text[i] == '\n') {
                ++line;
                lineStart = i + 1;
            }
        std::string what = file + ": not valid JSON at line " + std::to_string(line) + ", column " +
                           std::to_string(at - lineStart + 1);
        const auto c = at < text.size() ? static_cast<unsigned char>(text[at]) : 0;
        // Only printable ASCII other than space is quoted, so control or non-ASCII bytes never go
        // into the message.
        if (at >= text.size())
            what += " (the text ends before the JSON does)";
        else if (c >= 0x21 && c < 0x7F)
            what += std::string(" (at '") + static_cast<char>(c) + "')";
        throw ConfigError(what);
    }
}

bool parseNumber(const Json& value, u64& out) {
    if (value.is_number_unsigned()) {
        out = value.get<u64>();
        return true;
    }
    if (value.is_number_integer()) {
        const auto v = value.get<long long>();
        // Negative JSON integers are refused rather than cast.
        if (v < 0) return false;
        out = static_cast<u64>(v);
        return true;
    }
    if (value.is_string()) {
        const std::string& s = value.get_ref<const std::string&>();
        if (s.empty()) return false;
        errno = 0;
        char* end = nullptr;
        // The hex base needs at least one digit after "0x". The string "0x" alone is read in base
        // 10, stops at 'x' and is refused.
        const int base = (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) ? 16 : 10;
        const unsigned long long v = std::strtoull(s.c_str(), &end, base);
        // Also refused are overflow, where errno is set, and any trailing characters. A leading
        // '-' is refused too, since strtoull would wrap the negative value.
        if (errno != 0 || end == nullptr || *end != '\0' || s[0] == '-') return false;
        out = v;
        return true;
    }
    return false;
}

Section::Section(const Json& object, std::string file, std::string path, std::shared_ptr<KeyLedger> ledger)
    : object_(object), file_(std::move(file)), path_(std::move(path)), ledger_(std::move(ledger)) {
    // A Section must wrap an object; the top level is named "(top)" in the message.
    if (!object_.is_object()) throw ConfigError(file_ + ": key '" + (path_.empty() ? "(top)" : path_) +
                                                "': expected an object");
}

std::string Section::where(const std::string& key) const {
    return path_.empty() ? key : path_ + "." + key;
}

void Section::fail(const std::string& key, const std::string& what) const {
    throw ConfigError(file_ + ": key '" + where(key) + "': " + what);
}

// The key is noted as asked whether or not it is present, so the ledger learns every key a reader
// knows about.
bool Section::present(const char* key) const {
    if (ledger_) ledger_->asked(path_, key);
    return object_.contains(key);
}

const Json& Section::value(const char* key) const {
    if (ledger_) ledger_->asked(path_, key);
    auto it = object_.find(key);
    return it == object_.end() ? nullJson() : *it;
}

bool Section::has(const char* key) const { return present(key); }

const Json& Section::raw(const char* key) const {
    // The full dotted path is noted as taken whole, in addition to the ordinary ask done by
    // value().
    if (ledger_) ledger_->takenWhole(where(key));
    return value(key);
}

u64 Section::toNumber(const Json& number, const std::string& key, u64 max) const {
    u64 out = 0;
    if (!parseNumber(number, out)) fail(key, "expected an unsigned number");
    // Example: maxBlock "0x10" gives 16. A chip size of 0x100000000 is refused above a maximum of
    // 0x80000000.
    if (out > max) fail(key, "value " + std::to_string(out) + " is above the largest allowed, " + std::to_string(max));
    return out;
}

u64 Section::number(const char* key, u64 max) const {
    // A required number: an absent key fails as "missing" instead of falling back.
    if (!present(key)) fail(key, "missing");
    return toNumber(value(key), key, max);
}

u64 Section::numberOr(const char* key, u64 fallback, u64 max) const {
    return present(key) ? toNumber(value(key), key, max) : fallback;
}

bool Section::flagOr(const char* key, bool fallback) const {
    if (!present(key)) return fallback;
    if (!value(key).is_boolean()) fail(key, "expected true or false");
    return value(key).get<bool>();
}

std::string Section::textOr(const char* key, const std::string& fallback) const {
    if (!present(key)) return fallback;
    if (!value(key).is_string()) fail(key, "expected a string");
    return value(key).get<std::string>();
}

std::string Section::text(const char* key) const {
    if (!present(key)) fail(key, "missing");
    // Presence is already checked, so textOr only performs the string type check.
    return textOr(key, "");
}

Section Section::object(const char* key) const {
    // An absent key gives an empty section with the extended path, so its reads fall back to their
    // defaults and still name keys correctly.
    if (!present(key)) return Section(emptyObject(), file_, where(key), ledger_);
    if (!value(key).is_object()) fail(key, "expected an object");
    return Section(value(key), file_, where(key), ledger_);
}

std::vector<Section> Section::objects(const char* key) const {
    std::vector<Section> out;
    if (!present(key)) return out;
    const Json& list = value(key);
    if (!list.is_array()) fail(key, "expected a list");
    for (std::size_t i = 0; i < list.size(); ++i) {
        // The item path, for example "chips[1]", makes later errors read as "chips[1].size".
        const std::string item = std::string(key) + "[" + std::to_string(i) + "]";
        if (!list[i].is_object()) fail(item, "expected an object");
        out.emplace_back(list[i], file_, where(item), ledger_);
    }
    return out;
}

std::vector<u64> Section::numbers(const char* key, u64 max) const {
    std::vector<u64> out;
    if (!present(key)) return out;
    const Json& list = value(key);
    if (!list.is_array()) fail(key, "expected a list");
    for (std::size_t i = 0; i < list.size(); ++i)
        out.push_back(toNumber(list[i], std::string(key) + "[" + std::to_string(i) + "]", max));
    return out;
}

}  // namespace vsim
