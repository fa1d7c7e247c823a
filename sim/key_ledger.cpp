/*
 * Finds keys in a JSON configuration that no reader asked about. Readers record each asked key
 * under its parent path, and each value they take whole. firstUnknown then walks the document
 * depth-first in the order items() gives, descends only into known keys, and stops at the first
 * unknown one. All reading must therefore be finished before the check. For an unknown key it
 * suggests the nearest asked-for key by keyDistance, an edit distance that counts a swap of
 * neighbours as one edit.
 */
#include "sim/key_ledger.hpp"

#include <algorithm>
#include <cctype>
#include <vector>

namespace vsim {

namespace {

std::string childPath(const std::string& parent, const std::string& key) {
    // The top object has the empty path, so its keys get no leading dot.
    return parent.empty() ? key : parent + "." + key;
}

std::string lower(const std::string& text) {
    std::string out = text;
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// A neighbour further away than this is no longer a plausible misspelling.
bool closeEnough(const std::string& key, std::size_t distance) {
    // Example: a 12-letter key tolerates 4 edits, and any key tolerates at least 2.
    return distance <= std::max<std::size_t>(2, key.size() / 3);
}

}  // namespace

std::size_t keyDistance(const std::string& first, const std::string& second) {
    const std::string a = lower(first);
    const std::string b = lower(second);
    // Three rows of the table suffice for swaps of neighbours.
    std::vector<std::size_t> before(b.size() + 1), previous(b.size() + 1), current(b.size() + 1);
    for (std::size_t j = 0; j <= b.size(); ++j) previous[j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i) {
        current[0] = i;
        for (std::size_t j = 1; j <= b.size(); ++j) {
            const std::size_t cost = a[i - 1] == b[j - 1] ? 0 : 1;
            current[j] = std::min({previous[j] + 1, current[j - 1] + 1, previous[j - 1] + cost});
            // Swap of neighbours: "ab" against "ba" costs 1 here instead of 2.
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
                current[j] = std::min(current[j], before[j - 2] + 1);
        }
        // Rotates the rows so that before holds row i - 1 and previous holds row i for the next
        // pass. When a is empty, previous is still row 0 and the answer is b.size().
        std::swap(before, previous);
        std::swap(previous, current);
    }
    return previous[b.size()];
}

void KeyLedger::asked(const std::string& parent, const std::string& key) { asked_[parent].insert(key); }

void KeyLedger::takenWhole(const std::string& path) { whole_.insert(path); }

std::optional<std::string> KeyLedger::firstUnknown(const nlohmann::json& document, bool onlyLikelyTypos) const {
    if (!document.is_object()) return std::nullopt;
    return unknownIn(document, "", onlyLikelyTypos);
}

bool KeyLedger::readersWentInside(const std::string& path) const {
    // The map is sorted, so every parent path starting with path follows lower_bound
    // consecutively.
    for (auto it = asked_.lower_bound(path); it != asked_.end() && it->first.starts_with(path); ++it) {
        const std::string& parent = it->first;
        // Only path itself, or a path continuing with '.' or '[', lies inside it, so "chips" does
        // not match "chipsExtra".
        if (parent.size() == path.size() || parent[path.size()] == '.' || parent[path.size()] == '[') return true;
    }
    return false;
}

std::optional<std::string> KeyLedger::unknownIn(const nlohmann::json& object, const std::string& path,
                                                bool onlyLikelyTypos) const {
    // A path never asked about has no known keys, so every key in it is unknown.
    static const std::set<std::string> none;
    const auto found = asked_.find(path);
    const std::set<std::string>& known = found == asked_.end() ? none : found->second;
    for (const auto& [key, value] : object.items()) {
        const std::string where = childPath(path, key);
        if (known.contains(key)) {
            if (auto below = unknownBelow(value, where, onlyLikelyTypos)) return below;
            continue;
        }
        // When reading stopped early, keys not yet asked about are not known
        // to be wrong; a misspelling shows as a key near one that was asked
        // for and is missing.
        const std::string* nearest = nullptr;
        std::size_t best = 0;
        for (const std::string& candidate : known) {
            // With onlyLikelyTypos, a candidate already present in the object cannot be what this
            // key misspells.
            if (onlyLikelyTypos && object.contains(candidate)) continue;
            const std::size_t d = keyDistance(key, candidate);
            if (nearest == nullptr || d < best) {
                nearest = &candidate;
                best = d;
            }
        }
        if (nearest != nullptr && closeEnough(key, best))
            return "key '" + where + "': unknown; did you mean '" + childPath(path, *nearest) + "'?";
        // A key with no close neighbour is still reported unless only likely typos count.
        if (onlyLikelyTypos) continue;
        std::string message = "key '" + where + "': unknown";
        if (known.empty()) return message + " (this object takes no keys here)";
        message += "; the keys known here are";
        const char* separator = " ";
        for (const std::string& candidate : known) {
            message += separator + ("'" + candidate + "'");
            separator = ", ";
        }
        return message;
    }
    return std::nullopt;
}

std::optional<std::string> KeyLedger::unknownBelow(const nlohmann::json& value, const std::string& path,
                                                   bool onlyLikelyTypos) const {
    // A value taken whole is skipped unless sections were also read under it.
    if (whole_.contains(path) && !readersWentInside(path)) return std::nullopt;
    if (value.is_object()) return unknownIn(value, path, onlyLikelyTypos);
    // Array elements are checked under paths like "chips[0]".
    if (value.is_array())
        for (std::size_t i = 0; i < value.size(); ++i)
            if (auto below = unknownBelow(value[i], path + "[" + std::to_string(i) + "]", onlyLikelyTypos)) return below;
    return std::nullopt;
}

}  // namespace vsim
