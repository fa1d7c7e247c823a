/*
 * Keeps events as JSON objects in arrival order and writes them out one JSON document per line.
 */
#include "sim/event_log.hpp"

#include <cstdio>

namespace vsim {

void EventLog::add(u64 time, const std::string& kind, Json fields) {
    Json event = Json::object();
    event["t"] = time;
    event["kind"] = kind;
    // Fields are copied after "t" and "kind", so a field with either name replaces it.
    for (auto& [key, value] : fields.items()) event[key] = std::move(value);
    entries_.push_back(std::move(event));
}

std::vector<const Json*> EventLog::ofKind(const std::string& kind) const {
    std::vector<const Json*> out;
    for (const Json& e : entries_)
        if (e["kind"] == kind) out.push_back(&e);
    return out;
}

void EventLog::writeLines(std::ostream& out) const {
    for (const Json& e : entries_) out << e.dump() << '\n';
}

std::string hex(u64 value, int digits) {
    char text[24];
    // Pads with zeros to at least `digits` uppercase digits, so hex(0xB2) gives "0xB2" and
    // hex(0xB2, 4) gives "0x00B2".
    std::snprintf(text, sizeof text, "0x%0*llX", digits, static_cast<unsigned long long>(value));
    return text;
}

}  // namespace vsim
