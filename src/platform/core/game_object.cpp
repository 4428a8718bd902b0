/*
 * Keeps the scene tree and turns changes of it into component hooks. An object counts as active
 * only when the chain of parents above it ends at a scene root with every link alive and switched
 * on. Changing a flag or a parent compares that state before and after, and a difference is walked
 * down from the object, its components first and then its children. Hooks may change the tree
 * during the walk, so it goes over copied references and checks again as it goes.
 */
#include "platform/core/game_object.h"

#include "platform/core/log.h"
#include "platform/core/world.h"

namespace qm {

GameObject::GameObject(World& world, std::string object_name) : name(std::move(object_name)), world_(&world) {}

GameObject::~GameObject() = default;

bool GameObject::active_in_hierarchy() const {
    if (!active_ || !alive()) return false;
    if (scene_root_) return true;
    return parent_ && parent_->active_in_hierarchy();
}

bool GameObject::in_scene() const {
    if (!alive()) return false;
    const GameObject* o = this;
    while (o->parent_) o = o->parent_;
    return o->scene_root_;
}

void GameObject::set_active(bool active) {
    if (active_ == active) return;
    bool was = active_in_hierarchy();
    active_ = active;
    world_->scene_changed();
    bool now = active_in_hierarchy();
    if (was != now) propagate_activation(now);
}

void GameObject::propagate_activation(bool now_active) {
    if (!alive() || active_in_hierarchy() != now_active) return;  // a hook changed things meanwhile
    if (now_active)
        enable_components();
    else
        disable_components();
    std::vector<Ref<GameObject>> kids;
    for (auto& c : children_) kids.emplace_back(c.get());
    // A child switched off itself was inactive before and stays so, so its whole branch is
    // skipped.
    for (auto& k : kids)
        if (k && k->active_) k->propagate_activation(now_active);
}

void GameObject::enable_components() {
    std::vector<Ref<Component>> comps;
    for (auto& c : components_) comps.emplace_back(c.get());
    for (auto& c : comps) {
        if (!c || !active_in_hierarchy()) continue;
        // The flag is set before the hook runs, so a hook that switches the object off and on
        // again does not wake the component twice.
        if (!c->awoken_) {
            c->awoken_ = true;
            guarded("awake", *c, [&] { c->awake(); });
        }
        // `awake` may have destroyed the component, switched the object off, or led to it being
        // enabled already.
        if (c && !c->enabled_ && active_in_hierarchy()) {
            c->enabled_ = true;
            world_->component_enabled(*c);
            guarded("on_enable", *c, [&] { c->on_enable(); });
        }
    }
}

void GameObject::disable_components() {
    std::vector<Ref<Component>> comps;
    for (auto& c : components_) comps.emplace_back(c.get());
    for (auto& c : comps) {
        if (c && c->enabled_) {
            c->enabled_ = false;
            world_->scene_changed();
            guarded("on_disable", *c, [&] { c->on_disable(); });
        }
    }
}

GameObject& GameObject::root() {
    GameObject* o = this;
    while (o->parent_) o = o->parent_;
    return *o;
}

GameObject* GameObject::child(std::string_view child_name) const {
    for (auto& c : children_)
        if (c->alive() && c->name == child_name) return c.get();
    return nullptr;
}

GameObject* GameObject::find(std::string_view path) {
    GameObject* o = this;
    // For "Music/2" the first pass takes "Music" and leaves "2", which has no slash and ends the
    // walk. Empty parts are skipped, so "/Music//2" finds the same object; a missing child gives
    // null.
    while (!path.empty() && o) {
        auto slash = path.find('/');
        std::string_view part = path.substr(0, slash);
        if (!part.empty()) o = o->child(part);
        if (slash == std::string_view::npos) break;
        path.remove_prefix(slash + 1);
    }
    return o;
}

GameObject& GameObject::adopt(std::unique_ptr<GameObject> child) {
    GameObject& c = *child;
    c.parent_ = this;
    children_.push_back(std::move(child));
    world_->scene_changed();
    if (c.active_in_hierarchy()) c.propagate_activation(true);
    return c;
}

void GameObject::set_parent(GameObject& new_parent, bool first) {
    if (!parent_ || (parent_ == &new_parent && !first)) return;
    for (const GameObject* p = &new_parent; p; p = p->parent_)
        if (p == this) return;  // never under itself
    bool was = active_in_hierarchy();
    auto& siblings = parent_->children_;
    for (auto it = siblings.begin(); it != siblings.end(); ++it) {
        if (it->get() != this) continue;
        // Ownership is taken out before the slot is erased, or erasing it would destroy this
        // object.
        std::unique_ptr<GameObject> self = std::move(*it);
        siblings.erase(it);
        parent_ = &new_parent;
        auto& children = new_parent.children_;
        children.insert(first ? children.begin() : children.end(), std::move(self));
        world_->scene_changed();  // the scene order changed
        break;
    }
    bool now = active_in_hierarchy();
    if (was != now) propagate_activation(now);
}

GameObject& GameObject::add_child(std::string child_name) {
    return adopt(world_->make_object(std::move(child_name)));
}

LocalRect GameObject::local_rect() const {
    if (!rect) return {};
    // A 200 by 100 rectangle with pivot (0.5, 0.5) gets its lower-left corner at (-100, -50).
    return {-rect->pivot.x * rect->size.x, -rect->pivot.y * rect->size.y, rect->size.x, rect->size.y};
}

Component& GameObject::add_component(std::unique_ptr<Component> component, const ComponentType& type) {
    Component& c = *component;
    // Owner and type are set before any hook, since hooks reach the world through them.
    c.object_ = this;
    c.type_ = &type;
    components_.push_back(std::move(component));
    world_->scene_changed();
    if (active_in_hierarchy()) {
        c.awoken_ = true;
        guarded("awake", c, [&] { c.awake(); });
        if (c.alive() && active_in_hierarchy() && !c.enabled_) {
            c.enabled_ = true;
            world_->component_enabled(c);
            guarded("on_enable", c, [&] { c.on_enable(); });
        }
    }
    return c;
}

Component* GameObject::get_component(std::string_view type_name) const {
    for (auto& c : components_)
        if (c->alive() && c->type_name() == type_name) return c.get();
    return nullptr;
}

std::string path_of(const GameObject& object) {
    if (!object.parent()) return "/";
    std::string path;
    // The topmost object's name is left out: Levels under Canvas under the root gives
    // "/Canvas/Levels".
    for (const GameObject* o = &object; o->parent(); o = o->parent()) path = "/" + o->name + path;
    return path;
}

}  // namespace qm
