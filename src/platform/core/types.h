// The table of component types: how each is made, which fields the scene file may set on it, and which
// operations scene bindings and delayed calls may name. Types register explicitly (register_*_types), so
// nothing depends on static initialisation order or on the linker keeping a translation unit.
#pragma once

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <typeindex>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/core/component.h"
#include "platform/core/game_object.h"
#include "platform/core/math.h"
#include "platform/core/ref.h"

namespace qm {

class GameObject;

// What an operation is handed: nothing, an integer, a text, or an object (a button passing itself).
using OpArg = std::variant<std::monostate, int, std::string, GameObject*>;

enum class OpSignature { none, integer, text, object };

struct Operation {
    OpSignature signature = OpSignature::none;
    std::function<void(Component&, const OpArg&)> call;
};

// What a field loader may ask of the scene loader while a file is read.
class FieldContext {
public:
    virtual ~FieldContext() = default;
    // Resolves a reference text: "/A/B" from the scene root, "@Name" a template, else relative to `owner`.
    // Resolution happens after the whole file is built; `done` receives the object.
    virtual void resolve(const std::string& path, GameObject& owner, std::function<void(GameObject&)> done) = 0;
    // Replaces ${key} with the setting `key`.
    virtual std::string expand(const std::string& text) = 0;
    // Reports a bad value at the current path; throws.
    [[noreturn]] virtual void fail(const std::string& message) = 0;
    // A component type the scene names but this build does not have yet: one warning per type.
    virtual void warn_unknown_type(const std::string& type_name) = 0;
    // The object whose component is being loaded.
    virtual GameObject& current_owner() = 0;
};

// Maps the objects and components of a copied tree to their copies (instantiate).
class Remap {
public:
    virtual ~Remap() = default;
    virtual GameObject* object(GameObject* original) const = 0;       // the copy, or the original if outside
    virtual Component* component(Component* original) const = 0;      // likewise
};

struct Field {
    std::function<void(Component&, const nlohmann::json&, FieldContext&)> load;
    std::function<void(Component&, const Remap&)> remap;  // may be empty
};

struct ComponentType {
    std::string name;
    std::type_index id = typeid(void);
    std::function<std::unique_ptr<Component>()> make;
    std::map<std::string, Field, std::less<>> fields;
    std::map<std::string, Operation, std::less<>> operations;

    const Operation* operation(std::string_view op) const {
        auto it = operations.find(op);
        return it == operations.end() ? nullptr : &it->second;
    }
};

// Calls `op` with `arg` converted to what the operation takes (text to integer where it takes one).
// Returns false when the component has no such operation or the argument does not fit.
bool call_operation(Component& component, std::string_view op, const OpArg& arg = {});

template <class T>
class TypeBuilder;

class TypeRegistry {
public:
    static TypeRegistry& instance();

    template <class T>
    TypeBuilder<T> add(std::string name);

    const ComponentType* find(std::string_view name) const;
    template <class T>
    const ComponentType& require() const {
        auto it = by_id_.find(typeid(T));
        if (it == by_id_.end()) throw std::logic_error("component type not registered");
        return *it->second;
    }

private:
    std::map<std::string, std::unique_ptr<ComponentType>, std::less<>> by_name_;
    std::map<std::type_index, ComponentType*> by_id_;
};

// Loaders for the field kinds the scene file knows.
namespace field_io {
void load(int& out, const nlohmann::json& v, FieldContext& c);
void load(float& out, const nlohmann::json& v, FieldContext& c);
void load(bool& out, const nlohmann::json& v, FieldContext& c);
void load(std::string& out, const nlohmann::json& v, FieldContext& c);
void load(Vec2& out, const nlohmann::json& v, FieldContext& c);
void load(Vec3& out, const nlohmann::json& v, FieldContext& c);
void load(Color& out, const nlohmann::json& v, FieldContext& c);
template <class V>
void load(Shown<V>& out, const nlohmann::json& v, FieldContext& c) {
    V value = out;
    load(value, v, c);
    out = std::move(value);
}
}  // namespace field_io

template <class T>
class TypeBuilder {
public:
    explicit TypeBuilder(ComponentType& type) : type_(type) {}

    template <class V>
    TypeBuilder& field(const std::string& name, V T::*member) {
        type_.fields[name].load = [member](Component& c, const nlohmann::json& v, FieldContext& ctx) {
            field_io::load(static_cast<T&>(c).*member, v, ctx);
        };
        return *this;
    }

    // A reference to a scene object, or to the first component of type C on it.
    template <class C>
    TypeBuilder& field(const std::string& name, Ref<C> T::*member) {
        Field& f = type_.fields[name];
        f.load = [member, name](Component& c, const nlohmann::json& v, FieldContext& ctx) {
            if (v.is_null()) return;
            if (!v.is_string()) ctx.fail("a reference must be a path text");
            T* self = &static_cast<T&>(c);
            ctx.resolve(v.get<std::string>(), c.game_object(), [self, member, name, &ctx](GameObject& o) {
                if constexpr (std::is_same_v<C, GameObject>) {
                    self->*member = Ref<GameObject>(&o);
                } else {
                    C* target = o.get_component<C>();
                    if (!target) ctx.fail("'" + name + "' names an object without the component it needs");
                    self->*member = Ref<C>(target);
                }
            });
        };
        f.remap = [member](Component& c, const Remap& m) {
            auto& r = static_cast<T&>(c).*member;
            if constexpr (std::is_same_v<C, GameObject>)
                r = Ref<GameObject>(m.object(r.target_even_if_dead()));
            else
                r = Ref<C>(static_cast<C*>(m.component(r.target_even_if_dead())));
        };
        return *this;
    }

    TypeBuilder& field(const std::string& name, std::vector<Ref<GameObject>> T::*member) {
        Field& f = type_.fields[name];
        f.load = [member](Component& c, const nlohmann::json& v, FieldContext& ctx) {
            if (!v.is_array()) ctx.fail("a list of references must be an array of path texts");
            T* self = &static_cast<T&>(c);
            (self->*member).assign(v.size(), {});
            for (std::size_t i = 0; i < v.size(); ++i) {
                if (!v[i].is_string()) ctx.fail("a reference must be a path text");
                ctx.resolve(v[i].get<std::string>(), c.game_object(),
                            [self, member, i](GameObject& o) { (self->*member)[i] = Ref<GameObject>(&o); });
            }
        };
        f.remap = [member](Component& c, const Remap& m) {
            for (auto& r : static_cast<T&>(c).*member) r = Ref<GameObject>(m.object(r.target_even_if_dead()));
        };
        return *this;
    }

    // A field with a loader of its own (lists of records, for example).
    TypeBuilder& custom(const std::string& name,
                        std::function<void(T&, const nlohmann::json&, FieldContext&)> load,
                        std::function<void(T&, const Remap&)> remap = {}) {
        Field& f = type_.fields[name];
        f.load = [load](Component& c, const nlohmann::json& v, FieldContext& ctx) {
            load(static_cast<T&>(c), v, ctx);
        };
        if (remap) f.remap = [remap](Component& c, const Remap& m) { remap(static_cast<T&>(c), m); };
        return *this;
    }

    TypeBuilder& op(const std::string& name, void (T::*fn)()) {
        type_.operations[name] = {OpSignature::none,
                                  [fn](Component& c, const OpArg&) { (static_cast<T&>(c).*fn)(); }};
        return *this;
    }
    TypeBuilder& op(const std::string& name, void (T::*fn)(int)) {
        type_.operations[name] = {OpSignature::integer, [fn](Component& c, const OpArg& a) {
                                      (static_cast<T&>(c).*fn)(std::get<int>(a));
                                  }};
        return *this;
    }
    TypeBuilder& op(const std::string& name, void (T::*fn)(std::string)) {
        type_.operations[name] = {OpSignature::text, [fn](Component& c, const OpArg& a) {
                                      (static_cast<T&>(c).*fn)(std::get<std::string>(a));
                                  }};
        return *this;
    }
    TypeBuilder& op(const std::string& name, void (T::*fn)(GameObject&)) {
        type_.operations[name] = {OpSignature::object, [fn](Component& c, const OpArg& a) {
                                      (static_cast<T&>(c).*fn)(*std::get<GameObject*>(a));
                                  }};
        return *this;
    }

private:
    ComponentType& type_;
};

template <class T>
TypeBuilder<T> TypeRegistry::add(std::string name) {
    auto type = std::make_unique<ComponentType>();
    type->name = name;
    type->id = typeid(T);
    type->make = [] { return std::make_unique<T>(); };
    ComponentType* raw = type.get();
    by_id_[typeid(T)] = raw;
    by_name_[name] = std::move(type);
    return TypeBuilder<T>(*raw);
}

template <class T>
T& GameObject::add_component() {
    return static_cast<T&>(add_component(std::make_unique<T>(), TypeRegistry::instance().require<T>()));
}

}  // namespace qm
