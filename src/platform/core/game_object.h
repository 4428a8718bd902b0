// A named object of the scene tree: a transform (and, for user-interface objects, a rectangle), an own
// active flag, ordered children and components.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/component.h"
#include "platform/core/math.h"
#include "platform/core/ref.h"
#include "platform/core/shown.h"

namespace qm {

class World;

// A rectangle laid out around the object's pivot: it spans from -pivot * size to (1 - pivot) * size in the
// object's own coordinates. Local positions of children are offsets from this object's pivot point.
struct RectShape {
    Vec2 size;
    Vec2 pivot{0.5f, 0.5f};
    friend bool operator==(const RectShape&, const RectShape&) = default;
};

struct LocalRect {
    float x = 0, y = 0, width = 0, height = 0;  // x, y: the lower-left corner in local coordinates
    Vec2 center() const { return {x + width * 0.5f, y + height * 0.5f}; }
};

class GameObject : public Living {
public:
    GameObject(World& world, std::string name);
    ~GameObject() override;
    GameObject(const GameObject&) = delete;
    GameObject& operator=(const GameObject&) = delete;

    std::string name;
    // What places the object on screen: every change counts as a change of the picture (shown.h).
    Shown<Vec3> local_position;
    Shown<Vec3> local_scale{Vec3{1, 1, 1}};
    Shown<Vec3> local_rotation;  // Euler angles in degrees
    Shown<std::optional<RectShape>> rect;

    World& world() const { return *world_; }

    bool active_self() const { return active_; }
    bool active_in_hierarchy() const;
    // Shows or hides the object; components below it are enabled or disabled as the hierarchy changes.
    void set_active(bool active);

    GameObject* parent() const { return parent_; }
    GameObject& root();
    const std::vector<std::unique_ptr<GameObject>>& children() const { return children_; }
    GameObject* child(std::string_view name) const;  // the first child with that name
    // Path text relative to this object: "Game3/Game_num", "Music/2". Empty text is the object itself.
    GameObject* find(std::string_view path);
    // Moves this object (which must have a parent) under `parent`, at the end of its children (or, `first`,
    // at their start: drawn beneath its new siblings).
    void set_parent(GameObject& parent, bool first = false);
    // Takes a detached object as the last child; it wakes when it becomes active in the hierarchy.
    GameObject& adopt(std::unique_ptr<GameObject> child);
    // Creates an active child object at the end of the children.
    GameObject& add_child(std::string child_name);

    LocalRect local_rect() const;  // the rectangle in own coordinates (empty without a rect)

    // Adds a component; it wakes and is enabled at once when the object is active in the hierarchy.
    Component& add_component(std::unique_ptr<Component> component, const ComponentType& type);
    template <class T>
    T& add_component();  // defined in types.h: the type must be registered
    template <class T>
    T* get_component() const {
        for (auto& c : components_)
            if (auto* t = dynamic_cast<T*>(c.get()); t && t->alive()) return t;
        return nullptr;
    }
    Component* get_component(std::string_view type_name) const;
    // The first live component of type T on this object or below it, depth first in child order.
    template <class T>
    T* get_component_in_children() const {
        if (T* t = get_component<T>()) return t;
        for (auto& child : children_)
            if (child->alive())
                if (T* t = child->get_component_in_children<T>()) return t;
        return nullptr;
    }
    const std::vector<std::unique_ptr<Component>>& components() const { return components_; }

    // True when the object is part of the live scene (not a template, not detached, not destroyed).
    bool in_scene() const;

private:
    friend class World;
    void propagate_activation(bool now_active);
    void enable_components();
    void disable_components();

    World* world_;
    GameObject* parent_ = nullptr;
    bool active_ = true;
    bool scene_root_ = false;
    std::vector<std::unique_ptr<GameObject>> children_;
    std::vector<std::unique_ptr<Component>> components_;
};

// Path of an object from the scene root, for messages ("/Canvas/Levels").
std::string path_of(const GameObject& object);

}  // namespace qm
