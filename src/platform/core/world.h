// The world: the scene tree, the templates beside it, time, delayed calls, routines and the frame.
//
// One frame, in order: what other threads posted to the main queue; platform events (the runner's event sources: input, focus and pause, web view and ad
// events, HTTP progress); `start` of components not yet started; `update` in scene order, then tweens;
// routines; due delayed calls; the memory of what was destroyed; drawing.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/core/game_object.h"
#include "platform/core/routine.h"

namespace qm {

struct Services;

struct Time {
    static constexpr double max_step_seconds = 0.25;
    // Scaled frame time for what steps per frame (animations, tweens): at most max_step_seconds, so that a
    // frame after a rest or a stall does not skip what started between frames. `time` moves the whole way.
    double delta = 0;
    double unscaled_delta = 0;
    double time = 0;            // scaled time since start
    double unscaled_time = 0;
    double time_scale = 1;      // 0 stops scaled time: delayed calls and waits freeze
    std::int64_t frame = 0;
};

class World {
public:
    explicit World(Services& services);
    ~World();
    World(const World&) = delete;
    World& operator=(const World&) = delete;

    Services& services() const { return services_; }
    Time& time() { return time_; }
    const Time& time() const { return time_; }

    // A detached object (not in the scene; inactive in the hierarchy until parented under the scene).
    std::unique_ptr<GameObject> make_object(std::string name);
    // Makes `root` the scene: every active component wakes and is enabled, in scene order.
    GameObject& set_scene(std::unique_ptr<GameObject> root);
    GameObject* scene_root() const { return root_.get(); }

    // Templates: objects kept beside the scene for `instantiate` ("@Name" in scene references).
    GameObject& add_template(std::unique_ptr<GameObject> object);
    GameObject* find_template(const std::string& name) const;

    // Deep copy of `original` with its components and field values (references inside the copied tree
    // point at the copies), placed under `parent`; it wakes once active in the hierarchy.
    GameObject& instantiate(const GameObject& original, GameObject* parent);
    // From this moment the object, its subtree and their components read as none; memory goes at the end of
    // the frame.
    void destroy(GameObject& object);
    void destroy(Component& component);

    void invoke(Component& component, std::string op, double seconds);
    void start_routine(Component& component, Routine routine);

    // Focus and pause notifications to every enabled component, in scene order.
    void send_application_focus(bool focused);
    void send_application_pause(bool paused);

    // Runs one frame of `unscaled_seconds`.
    void frame(double unscaled_seconds);
    void add_event_source(std::function<void()> source) { event_sources_.push_back(std::move(source)); }
    void add_frame_step(std::function<void()> step) { frame_steps_.push_back(std::move(step)); }  // after update
    void set_draw(std::function<void()> draw) { draw_ = std::move(draw); }

    // Enabled components in scene order (pre-order, components in object order).
    std::vector<Component*> enabled_components() const;
    // The first enabled component of type T in the scene.
    template <class T>
    T* find_component() const {
        for (Component* c : enabled_components())
            if (auto* t = dynamic_cast<T*>(c)) return t;
        return nullptr;
    }

    // Frames for runners that sleep (the desktop window, the browser page; the sim steps frames itself).
    // Unscaled seconds from now until a frame has something to do: 0 when one is wanted at once (a task in
    // the main queue, a component waiting to start, a routine waiting for the next frame, something due, a
    // frame asked for, a busy activity, a change of the time scale since the frame began); else the earliest
    // due delayed call, sleeping routine or asked-for time; infinity at rest, when only something from
    // outside (input, a post to the main queue, a backend's own signal) can change anything. Scaled waits
    // count through the time scale: with the scale at 0 they never come due.
    double seconds_to_next_frame() const;
    bool at_rest() const;
    // From a hook or a backend: another frame is wanted at once (an animation's next step), or once
    // `unscaled_seconds` have passed (a note shown for a while). Asked between frames, it is for the next.
    void request_frame() { request_frame_in(0); }
    void request_frame_in(double unscaled_seconds);
    // Work that wants a frame at once whenever `busy` says so (transfers in flight, tweens, jobs on workers).
    void add_activity(std::function<bool()> busy) { activities_.push_back(std::move(busy)); }

    std::size_t pending_invokes() const { return invokes_.size(); }
    std::size_t running_routines() const { return routines_.size(); }

private:
    friend class GameObject;
    // The hooks called on every enabled component, in scene order, in one pass.
    enum class Pass { start, update, focus, pause };

    void bury(std::unique_ptr<GameObject> object);
    void bury(std::unique_ptr<Component> component);
    // Called by the tree wherever the set or the order of enabled components may change (activation,
    // components added or destroyed, objects moved or destroyed): the list is built again when next needed,
    // and the picture counts as changed.
    void scene_changed() {
        enabled_stale_ = true;
        mark_display_changed();
    }
    // A component was enabled: it may still wait for its start.
    void component_enabled(const Component& component);
    static void collect_enabled(const GameObject& object, std::vector<Component*>& out);
    void run_pass(Pass pass, bool flag = false);
    void run_routines();
    void run_invokes();

    struct PendingInvoke {
        Ref<Component> target;
        std::string op;
        double due;
        std::uint64_t order;
    };
    struct RunningRoutine {
        Ref<Component> owner;
        Routine routine;
    };

    Services& services_;
    Time time_;
    std::unique_ptr<GameObject> root_;
    std::vector<std::unique_ptr<GameObject>> templates_;
    std::vector<std::unique_ptr<GameObject>> dead_objects_;
    std::vector<std::unique_ptr<Component>> dead_components_;
    std::vector<PendingInvoke> invokes_;
    std::uint64_t invoke_order_ = 0;
    std::vector<RunningRoutine> routines_;
    std::vector<std::function<void()>> event_sources_;
    std::vector<std::function<void()>> frame_steps_;
    std::function<void()> draw_;
    std::vector<std::function<bool()>> activities_;
    double wanted_at_;        // unscaled time of the earliest asked-for frame; infinity when none
    double frame_scale_ = 1;  // the time scale as the last frame began
    // Enabled components in scene order as of the last change, kept between frames so that a frame in
    // which nothing was activated, deactivated, added or destroyed neither walks the tree nor allocates.
    // A pass reads the list as it was when it began; what its hooks change counts from the next pass.
    std::vector<Component*> enabled_;
    bool enabled_stale_ = true;
    bool starts_waiting_ = false;  // a component was enabled and may not have started yet
    int passes_running_ = 0;       // a hook that sends focus or pause runs a pass inside a pass
};

// What the exception being handled says: its message, or the name of its type when it is no std::exception.
// Only inside a catch block.
std::string current_exception_text();
// Logs the exception being handled as the failure of a hook. Only inside a catch block.
void report_hook_failure(const char* what, const Component& component);

// Runs a hook and keeps any exception, of whatever type, inside the frame: it is logged as an error.
template <class Hook>
void guarded(const char* what, Component& component, Hook&& hook) {
    try {
        hook();
    } catch (...) {
        report_hook_failure(what, component);
    }
}

}  // namespace qm
