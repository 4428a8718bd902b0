// JsonValue over nlohmann::json. Every question answers with a value (null, 0, "") instead of throwing, so
// a chain of lookups into a document of unknown shape is always safe.
#include "platform/json/json.h"

#include <charconv>
#include <cmath>
#include <iterator>

#include <nlohmann/json.hpp>

namespace qm {
namespace {

const nlohmann::json& null_json() {
    static const nlohmann::json null_value;
    return null_value;
}

// Shortest digits that read back as the same double; plain notation over the range where a page script
// would print plain digits too (1e-7 up to 1e21), exponent notation outside it.
std::string float_text(double value) {
    if (!std::isfinite(value)) return "";
    char buffer[400];
    const double magnitude = std::fabs(value);
    const auto format = (magnitude == 0 || (magnitude >= 1e-7 && magnitude < 1e21)) ? std::chars_format::fixed
                                                                                    : std::chars_format::scientific;
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, format);
    if (result.ec != std::errc()) return "";
    return std::string(buffer, result.ptr);
}

std::string compact(const nlohmann::json& value) {
    // Replacing bad UTF-8 instead of throwing: a value built in code may hold any bytes.
    return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace

JsonValue::JsonValue() : value_(std::make_unique<nlohmann::json>()) {}
JsonValue::JsonValue(nlohmann::json value) : value_(std::make_unique<nlohmann::json>(std::move(value))) {}
JsonValue::JsonValue(const JsonValue& other) : value_(std::make_unique<nlohmann::json>(other.raw())) {}

JsonValue& JsonValue::operator=(const JsonValue& other) {
    if (this != &other) value_ = std::make_unique<nlohmann::json>(other.raw());
    return *this;
}

JsonValue::JsonValue(JsonValue&&) noexcept = default;
JsonValue& JsonValue::operator=(JsonValue&&) noexcept = default;
JsonValue::~JsonValue() = default;

std::optional<JsonValue> JsonValue::parse(std::string_view text, std::string* error) {
    try {
        return JsonValue(nlohmann::json::parse(text.begin(), text.end()));
    } catch (const std::exception& e) {
        if (error) *error = e.what();
        return std::nullopt;
    }
}

// A moved-from value has no storage left; it reads as null like any other absent value.
const nlohmann::json& JsonValue::raw() const { return value_ ? *value_ : null_json(); }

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
            case nlohmann::json::value_t::null: return "";
            case nlohmann::json::value_t::string: return value.get_ref<const std::string&>();
            case nlohmann::json::value_t::boolean: return value.get<bool>() ? "true" : "false";
            case nlohmann::json::value_t::number_integer: return std::to_string(value.get<std::int64_t>());
            case nlohmann::json::value_t::number_unsigned: return std::to_string(value.get<std::uint64_t>());
            case nlohmann::json::value_t::number_float: return float_text(value.get<double>());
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
