// The engine's JSON-to-record reader: fills a record from a JSON text through the record's `from_json`
// (found by argument-dependent lookup, nlohmann/json's convention). Never throws.
#pragma once

#include <string_view>

#include <nlohmann/json.hpp>

namespace qm {

// False (and `out` partly filled at most) when the text is not JSON or does not have the record's shape.
template <class T>
bool read_record(std::string_view text, T& out) {
    nlohmann::json doc = nlohmann::json::parse(text, nullptr, false);
    if (doc.is_discarded()) return false;
    try {
        doc.get_to(out);
        return true;
    } catch (const nlohmann::json::exception&) {
        return false;
    }
}

}  // namespace qm
