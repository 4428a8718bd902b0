/*
 * Owns the scene tree, the templates, the running routines and the delayed calls, and moves them
 * all forward one frame at a time. frame() advances the clock, drains the main queue, runs the
 * event sources, then the start and update passes, the frame steps, routines and delayed calls,
 * and last frees what was destroyed and draws. Destroying only marks things dead and moves them to
 * a holding list, so raw pointers taken during a frame stay valid until that point.
 * seconds_to_next_frame reads the same waiting work to tell how long the caller may sleep.
 */
#include "platform/core/world.h"

#include <cxxabi.h>

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <map>
#include <typeinfo>

#include "platform/core/log.h"
#include "platform/core/main_thread.h"
#include "platform/core/services.h"
#include "platform/core/types.h"

namespace qm {

namespace {
constexpr double time_epsilon = 1e-9;  // frame times add up in binary: 180 frames of 1/60 are 3 s
// Stands for "nothing is due". It survives the subtractions and std::min in seconds_to_next_frame,
// so at_rest can compare with it exactly.
constexpr double never = std::numeric_limits<double>::infinity();
}

// Call it only while an exception is being handled: the bare throw ends the program when there is
// none. A thrown std::exception gives its own message, and a thrown 5 gives "an exception of type
// int".
std::string current_exception_text() {
    try {
        throw;
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        // Thrown values of other types carry no message: their type is all there is to name.
#ifdef __EMSCRIPTEN__
        return "an unknown exception";  // the web build's runtime does not tell a thrown value's type
#else
        const std::type_info* type = abi::__cxa_current_exception_type();
        if (!type) return "an unknown exception";
        int status = 0;
        // The demangled name is allocated with malloc, so it has to go back through std::free
        // rather than delete.
        std::unique_ptr<char, void (*)(void*)> name(abi::__cxa_demangle(type->name(), nullptr, nullptr, &status),
                                                    std::free);
        return concat("an exception of type ", status == 0 && name ? name.get() : type->name());
#endif
    }
}

void report_hook_failure(const char* what, const Component& component) {
    debug_error(concat(what, " of ", component.type_name(), " on ", component.game_object().name,
                       " failed: ", current_exception_text()));
}

// The exception ends here, so it does not come out of resume() into the frame; the routine itself
// does not continue.
void Routine::promise_type::unhandled_exception() { debug_error(concat("a routine failed: ", current_exception_text())); }

// The wait is counted in scaled time from the moment of suspending: 3 seconds awaited at time 5
// resume at 8. start_routine sets the world before the first resume, so even the first wait sees
// the clock.
void WaitSeconds::await_suspend(Routine::Handle h) const noexcept {
    World* w = h.promise().world;
    h.promise().resume_at = (w ? w->time().time : 0) + seconds;
}

World::World(Services& services) : services_(services), wanted_at_(never) {}

World::~World() {
    // Routines first: their frames may hold handles to scene things.
    routines_.clear();
}

std::unique_ptr<GameObject> World::make_object(std::string name) {
    return std::make_unique<GameObject>(*this, std::move(name));
}

// The old scene is destroyed first. Activation comes last, once root_ points at the new tree, so
// hooks it runs already find the new scene in place.
GameObject& World::set_scene(std::unique_ptr<GameObject> root) {
    if (root_) destroy(*root_);
    root->scene_root_ = true;
    root->parent_ = nullptr;
    root_ = std::move(root);
    scene_changed();
    if (root_->active_in_hierarchy()) root_->propagate_activation(true);
    return *root_;
}

GameObject& World::add_template(std::unique_ptr<GameObject> object) {
    templates_.push_back(std::move(object));
    return *templates_.back();
}

// With duplicate names the living template added first wins; null when none matches.
GameObject* World::find_template(const std::string& name) const {
    for (auto& t : templates_)
        if (t->alive() && t->name == name) return t.get();
    return nullptr;
}

namespace {

// An object or component outside the copied tree maps to itself, and a null reference stays null,
// as neither is among the keys.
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

// Works in two steps: the living part of the tree is copied while each original is paired with its
// copy, then reference fields are remapped. Remapping has to wait for the whole tree, because a
// component may refer to an object that is copied later. Without a parent the copy becomes a
// template.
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
    // The deactivation hooks run while the tree is still alive, and one of them may destroy this
    // very object, hence the second check below.
    if (object.active_in_hierarchy()) object.propagate_activation(false);
    if (!object.alive()) return;  // a hook destroyed it already
    scene_changed();
    // on_destroy for every woken component of the tree, then everything dies at once.
    std::vector<GameObject*> tree;
    std::function<void(GameObject&)> collect = [&](GameObject& o) {
        tree.push_back(&o);
        for (auto& c : o.children_) collect(*c);
    };
    collect(object);
    // Every object is marked dead before the first on_destroy, so a hook that destroys an object
    // of this tree again returns at once.
    for (GameObject* o : tree) o->mark_dead();
    for (GameObject* o : tree)
        for (auto& c : o->components_) {
            if (!c->alive()) continue;
            c->mark_dead();
            if (c->awoken_) guarded("on_destroy", *c, [&] { c->on_destroy(); });
        }
    // The owner is searched for only after the hooks have run, so changes they made to these lists
    // cannot upset the iterators. The object is in one of three places: its parent's children, the
    // root or the templates.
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
        // Cleared before the hook, so an on_disable that destroys its own component does not run a
        // second time.
        component.enabled_ = false;
        guarded("on_disable", component, [&] { component.on_disable(); });
    }
    if (!component.alive()) return;
    scene_changed();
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

// The due time is in scaled seconds, and the running order number keeps calls due at the same time
// in the order they were asked for.
void World::invoke(Component& component, std::string op, double seconds) {
    invokes_.push_back({Ref<Component>(&component), std::move(op), time_.time + seconds, invoke_order_++});
}

// The routine runs at once up to its first wait, inside this call. One that finishes there is
// never put on the list.
void World::start_routine(Component& component, Routine routine) {
    if (routine.done()) return;
    routine.handle().promise().world = this;
    routine.handle().resume();
    if (routine.done()) return;
    routines_.push_back({Ref<Component>(&component), std::move(routine)});
}

// Parents come before their children, and an inactive child hides its whole subtree. The object
// handed in is not tested itself, so callers check that the root is active.
void World::collect_enabled(const GameObject& o, std::vector<Component*>& out) {
    for (auto& c : o.components_)
        if (c->alive() && c->enabled_) out.push_back(c.get());
    for (auto& child : o.children_)
        if (child->alive() && child->active_) collect_enabled(*child, out);
}

std::vector<Component*> World::enabled_components() const {
    std::vector<Component*> out;
    if (root_ && root_->active_in_hierarchy()) collect_enabled(*root_, out);
    return out;
}

void World::component_enabled(const Component& component) {
    scene_changed();
    if (!component.started_) starts_waiting_ = true;
}

void World::send_application_focus(bool focused) { run_pass(Pass::focus, focused); }

void World::send_application_pause(bool paused) { run_pass(Pass::pause, paused); }

// Goes over a snapshot of the enabled components, so hooks may enable, disable or destroy others
// meanwhile; each one is tested again just before its turn. Something enabled during the pass is
// not in the snapshot and waits for a later pass.
void World::run_pass(Pass pass, bool flag) {
    if (pass == Pass::start) {
        if (!starts_waiting_) return;
        starts_waiting_ = false;  // set again by whatever this pass enables
    }
    // The kept list unless a pass is running already (a hook sending focus): that one reads it still.
    std::vector<Component*> nested;
    if (passes_running_ == 0 && enabled_stale_) {
        enabled_.clear();
        if (root_ && root_->active_in_hierarchy()) collect_enabled(*root_, enabled_);
        enabled_stale_ = false;
    } else if (passes_running_ > 0) {
        nested = enabled_components();
    }
    const std::vector<Component*>& list = passes_running_ == 0 ? enabled_ : nested;
    ++passes_running_;
    // Every component of the list is still in memory: what is destroyed now is freed at the end of the frame.
    for (Component* c : list) {
        if (!c->alive() || !c->enabled_) continue;
        switch (pass) {
        case Pass::start:
            if (c->started_) continue;
            c->started_ = true;
            guarded("start", *c, [c] { c->start(); });
            break;
        case Pass::update:
            // A component enabled after this frame's start pass gets no update until a later frame
            // has started it.
            if (c->started_) guarded("update", *c, [c] { c->update(); });
            break;
        case Pass::focus:
            guarded("on_application_focus", *c, [c, flag] { c->on_application_focus(flag); });
            break;
        case Pass::pause:
            guarded("on_application_pause", *c, [c, flag] { c->on_application_pause(flag); });
            break;
        }
    }
    --passes_running_;
}

void World::run_routines() {
    // Resuming may start further routines, which grows the vector. The count is fixed beforehand
    // so new ones wait for the next frame, and indexing with a copied handle stays valid if the
    // storage moves.
    std::size_t count = routines_.size();
    for (std::size_t i = 0; i < count; ++i) {
        Component* owner = routines_[i].owner.get();
        // A routine ends for good when its owner is gone or inactive; activating the object again
        // does not bring it back.
        if (!owner || !owner->game_object().active_in_hierarchy()) {
            routines_[i].routine.reset();
            continue;
        }
        Routine::Handle h = routines_[i].routine.handle();
        if (!h || h.done()) continue;
        double at = h.promise().resume_at;
        // A negative resume time means no wait, so the routine goes on in this frame.
        if (at >= 0 && time_.time + time_epsilon < at) continue;
        h.resume();
    }
    std::erase_if(routines_, [](const RunningRoutine& r) { return r.routine.done(); });
}

void World::run_invokes() {
    const double now = time_.time + time_epsilon;
    if (std::none_of(invokes_.begin(), invokes_.end(), [now](const PendingInvoke& p) { return p.due <= now; }))
        return;
    std::vector<PendingInvoke> due;
    std::vector<PendingInvoke> later;
    for (auto& p : invokes_) (p.due <= now ? due : later).push_back(std::move(p));
    // The later calls are put back before any due call runs, so an operation may call invoke
    // safely; even one with no delay then waits for the next frame.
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

// Keeps the earliest request: at unscaled time 10, asking for 5 and then 2 seconds leaves 12. A
// negative wait counts as zero.
void World::request_frame_in(double unscaled_seconds) {
    wanted_at_ = std::min(wanted_at_, time_.unscaled_time + std::max(0.0, unscaled_seconds));
}

// Zero means a frame is needed now, infinity that nothing is waiting. Pending starts, a changed
// time scale, queued main-thread work or a busy activity each ask for a frame at once; otherwise
// the soonest request, routine or delayed call decides.
double World::seconds_to_next_frame() const {
    if (starts_waiting_ || time_.time_scale != frame_scale_) return 0;
    if (services_.main_queue && !services_.main_queue->empty()) return 0;
    for (const auto& busy : activities_)
        if (busy()) return 0;
    double soonest = wanted_at_ - time_.unscaled_time;
    // Scaled due times, in unscaled seconds from now.
    auto scaled = [&](double due) {
        if (due <= time_.time + time_epsilon) return 0.0;
        return time_.time_scale > 0 ? (due - time_.time) / time_.time_scale : never;
    };
    for (const auto& r : routines_) {
        Routine::Handle h = r.routine.handle();
        if (!h || h.done()) continue;
        const double at = h.promise().resume_at;
        soonest = std::min(soonest, at < 0 ? 0.0 : scaled(at));
    }
    for (const auto& p : invokes_) soonest = std::min(soonest, scaled(p.due));
    return std::max(0.0, soonest);
}

bool World::at_rest() const { return seconds_to_next_frame() == never; }

void World::frame(double unscaled_seconds) {
    time_.unscaled_delta = unscaled_seconds;
    // Only the step is capped. After a long stall the clocks move by the full time, while delta
    // stays at most max_step_seconds times the scale.
    time_.delta = std::min(unscaled_seconds, Time::max_step_seconds) * time_.time_scale;
    time_.time += unscaled_seconds * time_.time_scale;
    time_.unscaled_time += unscaled_seconds;
    ++time_.frame;
    frame_scale_ = time_.time_scale;
    // This frame is the one asked for; what its hooks ask for is the next.
    if (wanted_at_ <= time_.unscaled_time + time_epsilon) wanted_at_ = never;
    if (services_.main_queue) services_.main_queue->drain();
    for (auto& source : event_sources_) source();
    run_pass(Pass::start);
    run_pass(Pass::update);
    for (auto& step : frame_steps_) step();
    run_routines();
    run_invokes();
    // Freed only here, after the passes, routines and delayed calls that may still hold raw
    // pointers to what was destroyed in this frame.
    dead_components_.clear();
    dead_objects_.clear();
    if (draw_) draw_();
}

}  // namespace qm
