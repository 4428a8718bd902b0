/*
 * Finds component types by name, calls their named operations with an argument converted to fit,
 * and turns JSON values from the scene file into typed fields. call_operation looks the operation
 * up in the component's own type and converts by its signature. The load overloads check the JSON
 * kind first and leave through the context's fail, which throws, so the reads after a check can
 * rely on it.
 */
#include "platform/core/types.h"

#include <charconv>

namespace qm {

TypeRegistry& TypeRegistry::instance() {
    static TypeRegistry registry;
    return registry;
}

const ComponentType* TypeRegistry::find(std::string_view name) const {
    auto it = by_name_.find(name);
    return it == by_name_.end() ? nullptr : it->second.get();
}

namespace {

// Accepts only a text that is a number from end to end: "12" and "-5" pass, while "", "12px",
// "+5", " 5" and a value too large for int are refused.
bool parse_int(const std::string& text, int& out) {
    const char* end = text.data() + text.size();
    auto r = std::from_chars(text.data(), end, out);
    return r.ec == std::errc() && r.ptr == end && !text.empty();
}

}  // namespace

// True means the operation was called. The argument must arrive as the exact alternative its
// signature names, because the wrappers made by TypeBuilder read it with std::get, which throws on
// any other.
bool call_operation(Component& component, std::string_view op, const OpArg& arg) {
    if (!component.alive()) return false;
    const Operation* operation = component.type().operation(op);
    if (!operation) return false;
    switch (operation->signature) {
        case OpSignature::none:
            operation->call(component, {});
            return true;
        case OpSignature::integer: {
            if (auto* i = std::get_if<int>(&arg)) {
                operation->call(component, *i);
                return true;
            }
            int value = 0;
            if (auto* s = std::get_if<std::string>(&arg); s && parse_int(*s, value)) {
                operation->call(component, value);
                return true;
            }
            return false;
        }
        case OpSignature::text:
            if (auto* s = std::get_if<std::string>(&arg)) {
                operation->call(component, *s);
                return true;
            }
            if (auto* i = std::get_if<int>(&arg)) {
                operation->call(component, std::to_string(*i));
                return true;
            }
            // No argument counts as an empty text here, whereas an integer operation refuses it.
            if (std::holds_alternative<std::monostate>(arg)) {
                operation->call(component, std::string());
                return true;
            }
            return false;
        case OpSignature::object:
            // A null object is refused because the wrapper dereferences the pointer.
            if (auto* o = std::get_if<GameObject*>(&arg); o && *o) {
                operation->call(component, OpArg(*o));
                return true;
            }
            return false;
    }
    return false;
}

namespace field_io {

namespace {
float number(const nlohmann::json& v, FieldContext& c) {
    if (!v.is_number()) c.fail("a number is expected");
    return v.get<float>();
}
}  // namespace

void load(int& out, const nlohmann::json& v, FieldContext& c) {
    // 3 passes but 3.0 does not, since the parser keeps it as a floating-point number.
    if (!v.is_number_integer()) c.fail("a whole number is expected");
    out = v.get<int>();
}
void load(float& out, const nlohmann::json& v, FieldContext& c) { out = number(v, c); }
void load(bool& out, const nlohmann::json& v, FieldContext& c) {
    if (!v.is_boolean()) c.fail("true or false is expected");
    out = v.get<bool>();
}
void load(std::string& out, const nlohmann::json& v, FieldContext& c) {
    if (!v.is_string()) c.fail("a text is expected");
    out = c.expand(v.get<std::string>());
}
void load(Vec2& out, const nlohmann::json& v, FieldContext& c) {
    if (!v.is_array() || v.size() != 2) c.fail("[x, y] is expected");
    out = {number(v[0], c), number(v[1], c)};
}
void load(Vec3& out, const nlohmann::json& v, FieldContext& c) {
    if (!v.is_array() || v.size() < 2 || v.size() > 3) c.fail("[x, y] or [x, y, z] is expected");
    out = {number(v[0], c), number(v[1], c), v.size() == 3 ? number(v[2], c) : 0.0f};
}
void load(Color& out, const nlohmann::json& v, FieldContext& c) {
    if (v.is_string()) {
        // "#rrggbb" or "#rrggbbaa"
        std::string s = v.get<std::string>();
        if ((s.size() != 7 && s.size() != 9) || s[0] != '#') c.fail("a colour is \"#rrggbb\" or \"#rrggbbaa\"");
        // Reads two hex digits as 0 to 1: "#ff8000" gives 1, 128/255 (about 0.502) and 0, with
        // alpha 1. The end check refuses a pair such as "1g", where parsing stops early.
        auto byte = [&](std::size_t at) {
            unsigned value = 0;
            auto r = std::from_chars(s.data() + at, s.data() + at + 2, value, 16);
            if (r.ec != std::errc() || r.ptr != s.data() + at + 2) c.fail("a colour has hexadecimal digits");
            return static_cast<float>(value) / 255.0f;
        };
        out = {byte(1), byte(3), byte(5), s.size() == 9 ? byte(7) : 1.0f};
        return;
    }
    // Numbers in an array are taken as they stand, not divided by 255.
    if (!v.is_array() || v.size() < 3 || v.size() > 4) c.fail("a colour is [r, g, b] or [r, g, b, a]");
    out = {number(v[0], c), number(v[1], c), number(v[2], c), v.size() == 4 ? number(v[3], c) : 1.0f};
}

}  // namespace field_io
}  // namespace qm
