// A pointer's press, moves and release, and the wheel, turned into what the hub does with them, the same on
// every runner: a press that moves less than the click slop is a click on the button under the press; one
// that moves further drags the scroll view under the press; the wheel moves the scroll view under the
// pointer. Runners feed it in their drawing's pixels (y down); scroll views move in layout units (y up).
#pragma once

#include <functional>

#include "platform/core/ref.h"
#include "platform/ui/transform.h"

namespace qm {

class World;
class ScrollView;

// Where the scene is drawn: the world, its camera onto pixels and the drawing's size. No world: no scene.
struct PointerScene {
    World* world = nullptr;
    Affine camera;
    int width = 0, height = 0;
};

class PointerGestures {
public:
    static constexpr double click_slop_pixels = 8;  // a press that moves less than this is a click, not a drag

    explicit PointerGestures(std::function<PointerScene()> scene) : scene_(std::move(scene)) {}

    void press(double x, double y);
    // The pointer `dx`, `dy` pixels away from where it was pressed.
    void move(double dx, double dy);
    // Released `dx`, `dy` pixels away from the press: a click when it never left the slop. A cancelled
    // press (a touch the system took) clicks nothing.
    void release(double dx, double dy, bool cancelled = false);
    // The press is forgotten (the scene went).
    void cancel() { release(0, 0, true); }
    // A wheel or touchpad scroll of `dx`, `dy` pixels with the pointer at `x`, `y`; false when no scroll
    // view is there (the event is someone else's).
    bool wheel(double x, double y, double dx, double dy);

private:
    void scroll_by(const PointerScene& scene, ScrollView& strip, double dx_pixels, double dy_pixels);

    std::function<PointerScene()> scene_;
    double press_x_ = 0, press_y_ = 0, dragged_x_ = 0, dragged_y_ = 0;
    bool dragging_ = false;
    Ref<ScrollView> drag_target_;
};

}  // namespace qm
