// The keys of one configuration file that its readers asked about. A key in
// the file that no reader ever asked about is one the board does not know,
// most often a misspelling that would otherwise be silently ignored.
#pragma once

#include <map>
#include <optional>
#include <set>
#include <string>

#include <nlohmann/json.hpp>

namespace vsim {

class KeyLedger {
public:
    // `parent` is the path of the object ("" for the top, "flashService",
    // "chips[0]"), `key` a key asked about inside it, present or not.
    void asked(const std::string& parent, const std::string& key);
    // The reader takes the value as it is, so nothing under it is checked
    // (unless sections were also read inside it).
    void takenWhole(const std::string& path);

    // The first key of `document` that no reader asked about, described for
    // an error ("key 'flashServce': unknown; did you mean 'flashService'?").
    // With `onlyLikelyTypos`, only a key with a close known neighbour counts.
    std::optional<std::string> firstUnknown(const nlohmann::json& document, bool onlyLikelyTypos) const;

private:
    std::optional<std::string> unknownIn(const nlohmann::json& object, const std::string& path,
                                         bool onlyLikelyTypos) const;
    bool readersWentInside(const std::string& path) const;
    std::optional<std::string> unknownBelow(const nlohmann::json& value, const std::string& path,
                                            bool onlyLikelyTypos) const;

    std::map<std::string, std::set<std::string>> asked_;  // parent path -> keys
    std::set<std::string> whole_;
};

// Edits (insertions, deletions, substitutions, swaps of neighbours) between
// two keys, ignoring case.
std::size_t keyDistance(const std::string& a, const std::string& b);

}  // namespace vsim
