// The base of every component: the lifecycle hooks the engine calls, and the way a component reaches its
// object, the world and the platform services.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "platform/core/ref.h"

namespace qm {

class GameObject;
class World;
struct Services;
class Routine;
struct ComponentType;

class Component : public Living {
public:
    Component() = default;
    Component(const Component& other) : Living(other) {}  // a copy belongs to no object until added
    Component& operator=(const Component&) = delete;
    ~Component() override = default;

    // Hooks, in the order the engine calls them. `awake` once, the first time the object is active in the
    // hierarchy; `on_enable` on each activation; `start` once, in the first frame after that, before the
    // first `update`.
    virtual void awake() {}
    virtual void on_enable() {}
    virtual void start() {}
    virtual void update() {}
    virtual void on_disable() {}
    virtual void on_destroy() {}
    virtual void on_application_focus(bool /*focused*/) {}
    virtual void on_application_pause(bool /*paused*/) {}

    // A deep copy with every field value; the copy is attached by the engine.
    virtual std::unique_ptr<Component> clone() const = 0;

    GameObject& game_object() const { return *object_; }
    World& world() const;
    Services& services() const;
    const ComponentType& type() const { return *type_; }
    const std::string& type_name() const;

    // Calls operation `op` of this component after `seconds` of scaled time (0 stops the clock).
    void invoke(std::string op, double seconds);
    // Runs the routine now up to its first suspension, then once per frame while this component lives and
    // its object is active.
    void start_routine(Routine routine);

private:
    friend class GameObject;
    friend class World;
    GameObject* object_ = nullptr;
    const ComponentType* type_ = nullptr;
    bool awoken_ = false;
    bool enabled_ = false;  // on_enable called and on_disable not since
    bool started_ = false;
};

// Gives a component type its copy: `class Global : public ComponentOf<Global>`.
template <class T>
class ComponentOf : public Component {
public:
    std::unique_ptr<Component> clone() const override {
        return std::make_unique<T>(static_cast<const T&>(*this));
    }
};

}  // namespace qm
