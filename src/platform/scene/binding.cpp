/*
 * Loads bindings from JSON, redirects them when objects are copied, and calls them. Loading has
 * two stages: component type, operation and argument are checked at once, while the target is
 * looked up through a callback given to the context, since the object may not be built yet. Until
 * that callback has run, a binding has no target and call_bindings passes over it.
 */
#include "platform/scene/binding.h"

#include <nlohmann/json.hpp>

#include "platform/core/game_object.h"
#include "platform/core/log.h"

namespace qm {

void call_bindings(const std::vector<Binding>& bindings, GameObject& self) {
    Ref<GameObject> keep(&self);
    for (const Binding& b : bindings) {
        Component* target = b.target.get();
        if (!target) continue;
        OpArg arg = b.pass_self ? OpArg(keep.get()) : b.arg;
        // An operation called earlier in the loop may have destroyed self. Bindings that pass it
        // are then skipped, while those with a fixed argument still run.
        if (b.pass_self && !keep) continue;
        if (!call_operation(*target, b.op, arg))
            debug_error(concat("binding: ", target->type_name(), ".", b.op, " could not take its argument"));
    }
}

void remap_bindings(std::vector<Binding>& bindings, const Remap& map) {
    for (Binding& b : bindings) b.target = Ref<Component>(map.component(b.target.target_even_if_dead()));
}

namespace field_io {

void load(std::vector<Binding>& out, const nlohmann::json& v, FieldContext& c) {
    if (!v.is_array()) c.fail("bindings are an array of {target, component, op, arg}");
    out.clear();
    out.reserve(v.size());
    for (const auto& item : v) {
        if (!item.is_object() || !item.contains("component") || !item.contains("op") ||
            !item["component"].is_string() || !item["op"].is_string())
            c.fail("a binding needs \"component\" and \"op\" texts");
        std::string type_name = item["component"].get<std::string>();
        std::string op = item["op"].get<std::string>();
        const ComponentType* type = TypeRegistry::instance().find(type_name);
        if (!type) {
            c.warn_unknown_type(type_name);
            // A dropped binding takes no slot: if the second of three is unknown, the third gets
            // index 1.
            continue;
        }
        const Operation* operation = type->operation(op);
        if (!operation) c.fail("component " + type_name + " offers no operation '" + op + "'");
        Binding b;
        b.op = op;
        if (item.contains("arg")) {
            const auto& a = item["arg"];
            // Compared before expansion, so a text that becomes "self" only through a setting is
            // passed as plain text.
            if (a.is_string() && a.get<std::string>() == "self")
                b.pass_self = true;
            else if (a.is_number_integer())
                b.arg = a.get<int>();
            else if (a.is_string())
                b.arg = c.expand(a.get<std::string>());
            else if (!a.is_null())
                c.fail("a binding's arg is \"self\", a whole number or a text");
        }
        if (operation->signature == OpSignature::object && !b.pass_self)
            c.fail("operation '" + op + "' takes an object: its binding needs \"arg\": \"self\"");
        // Without a "target" the binding looks on the scene root.
        std::string path = item.value("target", std::string("/"));
        std::size_t index = out.size();
        out.push_back(std::move(b));
        // The callback finds its binding by list and index, so the vector must keep its address
        // and its order until references are resolved.
        std::vector<Binding>* list = &out;
        c.resolve(path, c.current_owner(), [list, index, type, type_name, &c](GameObject& o) {
            Component* comp = nullptr;
            for (auto& k : o.components())
                if (&k->type() == type) comp = k.get();
            if (!comp) c.fail("the binding's target has no component " + type_name);
            (*list)[index].target = Ref<Component>(comp);
        });
    }
}

}  // namespace field_io
}  // namespace qm
