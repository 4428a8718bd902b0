#include "platform/ui/pointer_gestures.h"

#include <cmath>

#include "platform/core/game_object.h"
#include "platform/ui/button.h"
#include "platform/ui/scene_walk.h"
#include "platform/ui/scroll_view.h"

namespace qm {

void PointerGestures::press(double x, double y) {
    press_x_ = x;
    press_y_ = y;
    dragged_x_ = dragged_y_ = 0;
    dragging_ = false;
    const PointerScene scene = scene_();
    drag_target_ = Ref<ScrollView>(
        scene.world ? scroll_view_under(*scene.world, scene.camera, x, y, scene.width, scene.height) : nullptr);
}

void PointerGestures::move(double dx, double dy) {
    if (!dragging_ && std::hypot(dx, dy) < click_slop_pixels) return;
    dragging_ = true;
    if (ScrollView* strip = drag_target_.get()) scroll_by(scene_(), *strip, dx - dragged_x_, dy - dragged_y_);
    dragged_x_ = dx;
    dragged_y_ = dy;
}

void PointerGestures::release(double dx, double dy, bool cancelled) {
    drag_target_ = nullptr;
    if (cancelled || dragging_ || std::hypot(dx, dy) >= click_slop_pixels) return;
    const PointerScene scene = scene_();
    if (!scene.world) return;
    GameObject* hit = button_at(*scene.world, scene.camera, press_x_, press_y_, scene.width, scene.height);
    if (Button* button = hit ? hit->get_component<Button>() : nullptr) button->click();
}

bool PointerGestures::wheel(double x, double y, double dx, double dy) {
    const PointerScene scene = scene_();
    if (!scene.world) return false;
    ScrollView* strip = scroll_view_under(*scene.world, scene.camera, x, y, scene.width, scene.height);
    if (!strip) return false;
    // Down or right reveals what lies to the right: the content moves left. A vertical strip (the debug
    // console) moves like a drag upwards: what lies below comes into view.
    scroll_by(scene, *strip, -(dx + dy), -dy);
    return true;
}

void PointerGestures::scroll_by(const PointerScene& scene, ScrollView& strip, double dx_pixels, double dy_pixels) {
    const GameObject& frame = strip.viewport ? *strip.viewport : strip.game_object();
    const Affine m = scene.camera * world_transform(frame);
    const double ppu = std::hypot(m.xx, m.yx);  // pixels one unit of the frame's own x spans
    // Pixels run downwards, layout units upwards.
    if (ppu > 0) strip.drag_by(static_cast<float>(dx_pixels / ppu), static_cast<float>(-dy_pixels / ppu));
}

}  // namespace qm
