// JsonValue over nlohmann::ordered_json. Every question answers with a value (null, 0, "") instead of throwing, so
// a chain of lookups into a document of unknown shape is always safe.
#include "platform/json/json.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <iterator>

#include <nlohmann/json.hpp>

namespace qm {
namespace {

const nlohmann::ordered_json& null_json() {
    static const nlohmann::ordered_json null_value;
    return null_value;
}

// What a page script's number-to-text gives: the shortest digits that read back as the same double, in plain
// notation when the decimal exponent n (value = 0.d1d2... x 10^n) lies in -6 < n <= 21, else as d.ddde+-x.
std::string number_text(double value) {
    if (!std::isfinite(value)) return "";
    if (value == 0) return "0";  // negative zero prints as 0 too
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
    if (result.ec != std::errc()) return "";
    const std::string_view text(buffer, static_cast<std::size_t>(result.ptr - buffer));
    const std::size_t e = text.find('e');
    std::string digits;
    for (char c : text.substr(0, e))
        if (c >= '0' && c <= '9') digits += c;
    // The exponent is read within the digits to_chars wrote: the buffer holds no terminating NUL after them.
    const char* exponent_at = text.data() + e + 1;
    if (*exponent_at == '+') ++exponent_at;
    int exponent = 0;
    std::from_chars(exponent_at, text.data() + text.size(), exponent);
    const int n = exponent + 1;
    const int k = static_cast<int>(digits.size());
    std::string out = value < 0 ? "-" : "";
    if (k <= n && n <= 21) {
        out += digits + std::string(static_cast<std::size_t>(n - k), '0');
    } else if (0 < n && n <= 21) {
        out += digits.substr(0, static_cast<std::size_t>(n)) + "." + digits.substr(static_cast<std::size_t>(n));
    } else if (-6 < n && n <= 0) {
        out += "0." + std::string(static_cast<std::size_t>(-n), '0') + digits;
    } else {
        out += digits.substr(0, 1);
        if (k > 1) out += "." + digits.substr(1);
        out += (n - 1 < 0 ? "e-" : "e+") + std::to_string(std::abs(n - 1));
    }
    return out;
}

// Integers past 2^53 are not exact in a page script either: they print as their nearest double does.
std::string integer_text(std::int64_t value) {
    constexpr std::int64_t exact = std::int64_t(1) << 53;
    if (value > exact || value < -exact) return number_text(static_cast<double>(value));
    return std::to_string(value);
}

std::string integer_text(std::uint64_t value) {
    constexpr std::uint64_t exact = std::uint64_t(1) << 53;
    if (value > exact) return number_text(static_cast<double>(value));
    return std::to_string(value);
}

std::string compact(const nlohmann::ordered_json& value) {
    // Replacing bad UTF-8 instead of throwing: a value built in code may hold any bytes.
    return value.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

}  // namespace

JsonValue::JsonValue() : value_(std::make_unique<nlohmann::ordered_json>()) {}
JsonValue::JsonValue(nlohmann::ordered_json value) : value_(std::make_unique<nlohmann::ordered_json>(std::move(value))) {}
JsonValue::JsonValue(const JsonValue& other) : value_(std::make_unique<nlohmann::ordered_json>(other.raw())) {}

JsonValue& JsonValue::operator=(const JsonValue& other) {
    if (this != &other) value_ = std::make_unique<nlohmann::ordered_json>(other.raw());
    return *this;
}

JsonValue::JsonValue(JsonValue&&) noexcept = default;
JsonValue& JsonValue::operator=(JsonValue&&) noexcept = default;
JsonValue::~JsonValue() = default;

Expected<JsonValue> JsonValue::parse(std::string_view text) {
    try {
        return JsonValue(nlohmann::ordered_json::parse(text.begin(), text.end()));
    } catch (const std::exception& e) {
        return Error{e.what()};
    }
}

// A moved-from value has no storage left; it reads as null like any other absent value.
const nlohmann::ordered_json& JsonValue::raw() const { return value_ ? *value_ : null_json(); }

JsonValue JsonValue::member(std::string_view name) const {
    const auto& value = raw();
    if (!value.is_object()) return JsonValue();
    const auto it = value.find(name);
    return it == value.end() ? JsonValue() : JsonValue(*it);
}

JsonValue JsonValue::element(std::size_t index) const {
    const auto& value = raw();
    if (!value.is_array() || index >= value.size()) return JsonValue();
    return JsonValue(value[index]);
}

JsonValue JsonValue::member_at(std::size_t index) const {
    const auto& value = raw();
    if (!value.is_object() || index >= value.size()) return JsonValue();
    return JsonValue(*std::next(value.begin(), static_cast<std::ptrdiff_t>(index)));
}

std::size_t JsonValue::count() const {
    const auto& value = raw();
    return (value.is_object() || value.is_array()) ? value.size() : 0;
}

bool JsonValue::has_member(std::string_view name) const {
    const auto& value = raw();
    return value.is_object() && value.find(name) != value.end();
}

bool JsonValue::is_null() const { return raw().is_null(); }
bool JsonValue::is_object() const { return raw().is_object(); }
bool JsonValue::is_array() const { return raw().is_array(); }
bool JsonValue::is_string() const { return raw().is_string(); }
bool JsonValue::is_number() const { return raw().is_number(); }

std::string JsonValue::text() const {
    try {
        const auto& value = raw();
        switch (value.type()) {
            case nlohmann::ordered_json::value_t::null: return "";
            case nlohmann::ordered_json::value_t::string: return value.get_ref<const std::string&>();
            case nlohmann::ordered_json::value_t::boolean: return value.get<bool>() ? "true" : "false";
            case nlohmann::ordered_json::value_t::number_integer: return integer_text(value.get<std::int64_t>());
            case nlohmann::ordered_json::value_t::number_unsigned: return integer_text(value.get<std::uint64_t>());
            case nlohmann::ordered_json::value_t::number_float: return number_text(value.get<double>());
            default: return compact(value);
        }
    } catch (const std::exception&) {
        return "";
    }
}

std::string JsonValue::dump() const {
    try {
        return compact(raw());
    } catch (const std::exception&) {
        return "";
    }
}

}  // namespace qm
