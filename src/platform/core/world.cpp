#include "platform/core/world.h"

#include <algorithm>
#include <map>

#include "platform/core/log.h"
#include "platform/core/main_thread.h"
#include "platform/core/services.h"
#include "platform/core/types.h"

namespace qm {

namespace {
constexpr double time_epsilon = 1e-9;  // frame times add up in binary: 180 frames of 1/60 are 3 s
}

void guarded(const char* what, Component& component, const std::function<void()>& hook) {
    try {
        hook();
    } catch (const std::exception& e) {
        debug_error(concat(what, " of ", component.type_name(), " on ", component.game_object().name,
                           " failed: ", e.what()));
    } catch (...) {
        // Not a standard exception: nothing to name but where. Nothing may leave here, since a hook can run
        // inside a toolkit's C callback.
        debug_error(concat(what, " of ", component.type_name(), " on ", component.game_object().name, " failed"));
    }
}

void Routine::promise_type::unhandled_exception() {
    try {
        std::rethrow_exception(std::current_exception());
    } catch (const std::exception& e) {
        debug_error(concat("a routine failed: ", e.what()));
    } catch (...) {
        debug_error("a routine failed");
    }
}

void WaitSeconds::await_suspend(Routine::Handle h) const noexcept {
    World* w = h.promise().world;
    h.promise().resume_at = (w ? w->time().time : 0) + seconds;
}

World::World(Services& services) : services_(services) {}

World::~World() {
    // Routines first: their frames may hold handles to scene things.
    routines_.clear();
}

std::unique_ptr<GameObject> World::make_object(std::string name) {
    return std::make_unique<GameObject>(*this, std::move(name));
}

GameObject& World::set_scene(std::unique_ptr<GameObject> root) {
    if (root_) destroy(*root_);
    root->scene_root_ = true;
    root->parent_ = nullptr;
    root_ = std::move(root);
    if (root_->active_in_hierarchy()) root_->propagate_activation(true);
    return *root_;
}

GameObject& World::add_template(std::unique_ptr<GameObject> object) {
    templates_.push_back(std::move(object));
    return *templates_.back();
}

GameObject* World::find_template(const std::string& name) const {
    for (auto& t : templates_)
        if (t->alive() && t->name == name) return t.get();
    return nullptr;
}

namespace {

class CopyMap : public Remap {
public:
    std::map<const GameObject*, GameObject*> objects;
    std::map<const Component*, Component*> components;
    GameObject* object(GameObject* o) const override {
        auto it = objects.find(o);
        return it == objects.end() ? o : it->second;
    }
    Component* component(Component* c) const override {
        auto it = components.find(c);
        return it == components.end() ? c : it->second;
    }
};

}  // namespace

GameObject& World::instantiate(const GameObject& original, GameObject* parent) {
    CopyMap map;
    std::vector<Component*> copies;
    std::function<std::unique_ptr<GameObject>(const GameObject&)> copy = [&](const GameObject& from) {
        auto to = make_object(from.name);
        to->local_position = from.local_position;
        to->local_scale = from.local_scale;
        to->local_rotation = from.local_rotation;
        to->rect = from.rect;
        to->active_ = from.active_;
        map.objects[&from] = to.get();
        for (auto& c : from.components_) {
            if (!c->alive()) continue;
            auto cc = c->clone();
            cc->object_ = to.get();
            cc->type_ = c->type_;
            map.components[c.get()] = cc.get();
            copies.push_back(cc.get());
            to->components_.push_back(std::move(cc));
        }
        for (auto& child : from.children_) {
            if (!child->alive()) continue;
            auto cc = copy(*child);
            cc->parent_ = to.get();
            to->children_.push_back(std::move(cc));
        }
        return to;
    };
    auto top = copy(original);
    for (Component* c : copies)
        for (auto& [name, field] : c->type().fields)
            if (field.remap) field.remap(*c, map);
    if (parent) return parent->adopt(std::move(top));
    return add_template(std::move(top));  // kept, but outside the scene
}

void World::destroy(GameObject& object) {
    if (!object.alive()) return;
    if (object.active_in_hierarchy()) object.propagate_activation(false);
    if (!object.alive()) return;  // a hook destroyed it already
    // on_destroy for every woken component of the tree, then everything dies at once.
    std::vector<GameObject*> tree;
    std::function<void(GameObject&)> collect = [&](GameObject& o) {
        tree.push_back(&o);
        for (auto& c : o.children_) collect(*c);
    };
    collect(object);
    for (GameObject* o : tree) o->mark_dead();
    for (GameObject* o : tree)
        for (auto& c : o->components_) {
            if (!c->alive()) continue;
            c->mark_dead();
            if (c->awoken_) guarded("on_destroy", *c, [&] { c->on_destroy(); });
        }
    if (GameObject* p = object.parent_) {
        auto& siblings = p->children_;
        for (auto it = siblings.begin(); it != siblings.end(); ++it)
            if (it->get() == &object) {
                bury(std::move(*it));
                siblings.erase(it);
                return;
            }
    }
    if (root_.get() == &object) {
        bury(std::move(root_));
        return;
    }
    for (auto it = templates_.begin(); it != templates_.end(); ++it)
        if (it->get() == &object) {
            bury(std::move(*it));
            templates_.erase(it);
            return;
        }
}

void World::destroy(Component& component) {
    if (!component.alive()) return;
    if (component.enabled_) {
        component.enabled_ = false;
        guarded("on_disable", component, [&] { component.on_disable(); });
    }
    if (!component.alive()) return;
    component.mark_dead();
    if (component.awoken_) guarded("on_destroy", component, [&] { component.on_destroy(); });
    auto& list = component.game_object().components_;
    for (auto it = list.begin(); it != list.end(); ++it)
        if (it->get() == &component) {
            bury(std::move(*it));
            list.erase(it);
            return;
        }
}

void World::bury(std::unique_ptr<GameObject> object) { dead_objects_.push_back(std::move(object)); }
void World::bury(std::unique_ptr<Component> component) { dead_components_.push_back(std::move(component)); }

void World::invoke(Component& component, std::string op, double seconds) {
    invokes_.push_back({Ref<Component>(&component), std::move(op), time_.time + seconds, invoke_order_++});
}

void World::start_routine(Component& component, Routine routine) {
    if (routine.done()) return;
    routine.handle().promise().world = this;
    routine.handle().resume();
    if (routine.done()) return;
    routines_.push_back({Ref<Component>(&component), std::move(routine)});
}

std::vector<Component*> World::enabled_components() const {
    std::vector<Component*> out;
    if (!root_ || !root_->active_in_hierarchy()) return out;
    std::function<void(const GameObject&)> walk = [&](const GameObject& o) {
        for (auto& c : o.components_)
            if (c->alive() && c->enabled_) out.push_back(c.get());
        for (auto& child : o.children_)
            if (child->alive() && child->active_) walk(*child);
    };
    walk(*root_);
    return out;
}

void World::send_application_focus(bool focused) {
    auto list = enabled_components();
    std::vector<Ref<Component>> comps(list.begin(), list.end());
    for (auto& c : comps)
        if (c && c->enabled_) guarded("on_application_focus", *c, [&] { c->on_application_focus(focused); });
}

void World::send_application_pause(bool paused) {
    auto list = enabled_components();
    std::vector<Ref<Component>> comps(list.begin(), list.end());
    for (auto& c : comps)
        if (c && c->enabled_) guarded("on_application_pause", *c, [&] { c->on_application_pause(paused); });
}

void World::run_starts() {
    auto list = enabled_components();
    std::vector<Ref<Component>> comps(list.begin(), list.end());
    for (auto& c : comps)
        if (c && c->enabled_ && !c->started_) {
            c->started_ = true;
            guarded("start", *c, [&] { c->start(); });
        }
}

void World::run_updates() {
    auto list = enabled_components();
    std::vector<Ref<Component>> comps(list.begin(), list.end());
    for (auto& c : comps)
        if (c && c->enabled_ && c->started_) guarded("update", *c, [&] { c->update(); });
}

void World::run_routines() {
    std::size_t count = routines_.size();
    for (std::size_t i = 0; i < count; ++i) {
        Component* owner = routines_[i].owner.get();
        if (!owner || !owner->game_object().active_in_hierarchy()) {
            routines_[i].routine.reset();
            continue;
        }
        Routine::Handle h = routines_[i].routine.handle();
        if (!h || h.done()) continue;
        double at = h.promise().resume_at;
        if (at >= 0 && time_.time + time_epsilon < at) continue;
        h.resume();
    }
    std::erase_if(routines_, [](const RunningRoutine& r) { return r.routine.done(); });
}

void World::run_invokes() {
    std::vector<PendingInvoke> due;
    std::vector<PendingInvoke> later;
    for (auto& p : invokes_) (p.due <= time_.time + time_epsilon ? due : later).push_back(std::move(p));
    invokes_ = std::move(later);
    std::sort(due.begin(), due.end(), [](const PendingInvoke& a, const PendingInvoke& b) {
        return a.due != b.due ? a.due < b.due : a.order < b.order;
    });
    for (auto& p : due) {
        Component* target = p.target.get();
        if (!target) continue;
        bool called = false;
        guarded("a delayed call", *target, [&] { called = call_operation(*target, p.op); });
        if (!called && target->alive())
            debug_error(concat("delayed call: ", target->type_name(), " has no operation ", p.op));
    }
}

void World::frame(double unscaled_seconds) {
    time_.unscaled_delta = unscaled_seconds;
    time_.delta = unscaled_seconds * time_.time_scale;
    time_.time += time_.delta;
    time_.unscaled_time += unscaled_seconds;
    ++time_.frame;
    if (services_.main_queue) services_.main_queue->drain();
    for (auto& source : event_sources_) source();
    run_starts();
    run_updates();
    for (auto& step : frame_steps_) step();
    run_routines();
    run_invokes();
    dead_components_.clear();
    dead_objects_.clear();
    if (draw_) draw_();
}

}  // namespace qm
