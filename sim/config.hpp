// Reading board.json: typed keys with errors that name the file and the key.
#pragma once

#include <memory>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/machine.hpp"
#include "sim/key_ledger.hpp"

namespace vsim {

using vq::u16;
using vq::u32;
using vq::u64;
using vq::u8;
using Json = nlohmann::json;

// A board directory or board.json that cannot be used. The message names the
// file and, where there is one, the key.
class ConfigError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// One JSON object of a configuration file, with the path that leads to it, so
// that every error can say exactly which key is wrong. Numbers may be written
// as JSON numbers or as strings such as "0xB2". Every key asked about is
// noted in the file's ledger, when it has one, so that keys that no reader
// asks about can be refused.
class Section {
public:
    Section(const Json& object, std::string file, std::string path, std::shared_ptr<KeyLedger> ledger = nullptr);

    bool has(const char* key) const;
    u64 number(const char* key, u64 max) const;  // required
    u64 numberOr(const char* key, u64 fallback, u64 max) const;
    bool flagOr(const char* key, bool fallback) const;
    std::string textOr(const char* key, const std::string& fallback) const;
    std::string text(const char* key) const;  // required
    Section object(const char* key) const;    // an absent key is an empty object
    std::vector<Section> objects(const char* key) const;  // an absent key is an empty list
    std::vector<u64> numbers(const char* key, u64 max) const;
    const Json& raw(const char* key) const;   // null when absent; the caller checks what is under it

    [[noreturn]] void fail(const std::string& key, const std::string& what) const;
    std::string where(const std::string& key) const;
    const std::string& file() const { return file_; }

private:
    u64 toNumber(const Json& value, const std::string& key, u64 max) const;
    const Json& value(const char* key) const;  // null when absent
    bool present(const char* key) const;

    const Json& object_;
    std::string file_;
    std::string path_;
    std::shared_ptr<KeyLedger> ledger_;
};

// Parses the text of a configuration file; what is not JSON is refused with
// the line and column where reading stopped (throws ConfigError).
Json parseJsonText(const std::string& text, const std::string& file);

// Parses one number value (JSON number or "0x..."/decimal string) or answers false.
bool parseNumber(const Json& value, u64& out);

}  // namespace vsim
