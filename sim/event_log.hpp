// The board's event log: every access of interest with its virtual time.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "sim/config.hpp"

namespace vsim {

class EventLog {
public:
    // Each event is a JSON object: "t" (virtual nanoseconds), "kind", then the fields.
    void add(u64 time, const std::string& kind, Json fields = Json::object());
    const std::vector<Json>& entries() const { return entries_; }
    std::vector<const Json*> ofKind(const std::string& kind) const;
    void writeLines(std::ostream& out) const;
    void clear() { entries_.clear(); }

private:
    std::vector<Json> entries_;
};

std::string hex(u64 value, int digits = 0);

}  // namespace vsim
