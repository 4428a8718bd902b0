// A JSON reader with the few questions the hub asks of a document: member by name, element by index, member
// count, value as text, null test. Missing members read as null, so chains of lookups never throw. Objects
// keep their members in the order the document wrote them.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "platform/core/expected.h"

namespace qm {

class JsonValue {
public:
    JsonValue();  // null
    explicit JsonValue(nlohmann::ordered_json value);
    JsonValue(const JsonValue&);
    JsonValue& operator=(const JsonValue&);
    JsonValue(JsonValue&&) noexcept;
    JsonValue& operator=(JsonValue&&) noexcept;
    ~JsonValue();

    // Parses a whole document; the parser's message as the error when it is not JSON.
    static Expected<JsonValue> parse(std::string_view text);

    JsonValue member(std::string_view name) const;  // null when absent or when this is not an object
    JsonValue element(std::size_t index) const;     // null when out of range or when this is not an array
    // The index-th member's value of an object, members in document order; null when out of range or not an object.
    JsonValue member_at(std::size_t index) const;
    std::size_t count() const;                      // members of an object, elements of an array, else 0
    bool has_member(std::string_view name) const;
    bool is_null() const;
    bool is_object() const;
    bool is_array() const;
    bool is_string() const;
    bool is_number() const;
    // A string as it stands; a number as a page script prints it (shortest digits that read back as the same
    // double, plain between 1e-6 and 1e21, else with an exponent: "1.5e-7", "1e+21"); true/false; null as "";
    // an object or array as its compact JSON text.
    std::string text() const;
    std::string dump() const;  // compact JSON text of any value
    const nlohmann::ordered_json& raw() const;

private:
    std::unique_ptr<nlohmann::ordered_json> value_;
};

}  // namespace qm
