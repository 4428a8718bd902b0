// A scene binding: "when this control is used, call operation OP of component TYPE on object TARGET",
// passing nothing, a fixed value, or the control's own object.
#pragma once

#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "platform/core/ref.h"
#include "platform/core/types.h"

namespace qm {

struct Binding {
    Ref<Component> target;
    std::string op;
    OpArg arg;               // used unless pass_self
    bool pass_self = false;  // hand the control's own object to the operation
};

// Calls every binding in order; bindings whose component is gone are skipped.
void call_bindings(const std::vector<Binding>& bindings, GameObject& self);

// For a field's remap on instantiate: targets inside the copied tree move to their copies.
void remap_bindings(std::vector<Binding>& bindings, const Remap& map);

namespace field_io {
// [{"target": PATH, "component": TYPE, "op": NAME, "arg": "self" | number | text}], "arg" optional.
// A binding to a component type that is not known yet is dropped with a warning; one to an operation the
// type does not offer, or to an object without that component, is an error.
void load(std::vector<Binding>& out, const nlohmann::json& v, FieldContext& c);
}  // namespace field_io

}  // namespace qm
