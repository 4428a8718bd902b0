/*
 * Works in two passes. The Walker first goes through the scene in drawing order, collecting what
 * takes clicks and which buttons could be targets. focus_targets then tests a tap at each button's
 * centre against the whole list, which must be complete by then because something drawn later can
 * cover an earlier button.
 */
#include "platform/ui/focus_targets.h"

#include <algorithm>
#include <map>

#include "platform/core/game_object.h"
#include "platform/ui/button.h"
#include "platform/ui/image.h"
#include "platform/ui/placement.h"
#include "platform/ui/scroll_view.h"

namespace qm {
namespace {

// Something that takes a click, with the box a click lands in (clipped by the strips that hold it).
struct Taker {
    GameObject* object;
    PixelBox box;
};

struct Walker {
    int width, height;
    std::map<const GameObject*, ScrollView*> viewports;
    GameObject* top_layer = nullptr;
    std::vector<Taker> takers;
    std::vector<FocusTarget> buttons;
    std::vector<std::size_t> strip_order;  // per button: how many takers lie beneath its strip

    // clip, strip and order are passed by value, so what a viewport changes reaches its own
    // subtree and not its siblings.
    void visit(GameObject& o, const Affine& parent, PixelBox clip, ScrollView* strip, PixelBox strip_box,
               std::size_t order, bool in_top) {
        if (left_out(o)) return;
        Affine m;
        float opacity;
        if (!place(o, parent, m, opacity)) return;
        in_top = in_top || &o == top_layer;
        if (o.rect) {
            LocalRect r = o.local_rect();
            auto* image = o.get_component<Image>();
            if (image && image->fill_screen) r = covering_screen(r, m, width, height);
            const PixelBox box = bounds_of(r, m);
            auto* button = o.get_component<Button>();
            // The taker's box is clipped, since a tap outside the strip cannot land on it, while
            // the target below keeps its full box. A button that is not interactable is still a
            // taker, so it blocks what lies under it.
            if (button || (image && image->raycast_target)) takers.push_back({&o, box.intersect(clip)});
            if (button && button->interactable) {
                buttons.push_back({&o, box, strip, strip_box, in_top});
                strip_order.push_back(order);
            }
            if (auto it = viewports.find(&o); it != viewports.end()) {
                // Taken after the viewport's own entry, so that entry counts as beneath the strip.
                // In nested strips the inner one replaces the outer.
                order = takers.size();
                clip = clip.intersect(box);
                strip = it->second;
                strip_box = box;
            }
        }
        for (auto& child : o.children()) visit(*child, m, clip, strip, strip_box, order, in_top);
    }
};

// Climbs from what was hit to the nearest button, so an image inside a button counts as that
// button.
GameObject* button_of(GameObject* o) {
    for (; o; o = o->parent())
        if (o->get_component<Button>()) return o;
    return nullptr;
}

bool inside(const GameObject* o, const GameObject* ancestor) {
    for (; o; o = o->parent())
        if (o == ancestor) return true;
    return false;
}

}  // namespace

std::vector<FocusTarget> focus_targets(GameObject& root, const Affine& camera, int width, int height) {
    if (!root.active_in_hierarchy()) return {};
    Walker w{width, height, viewports_of(root), top_layer_of(&root), {}, {}, {}};
    const PixelBox screen{0, 0, static_cast<double>(width), static_cast<double>(height)};
    Affine m;
    float opacity;
    if (!place(root, camera, m, opacity)) return {};
    // The scene, then the top layer above it, as they are drawn.
    for (auto& child : root.children())
        if (child.get() != w.top_layer) w.visit(*child, m, screen, nullptr, {}, 0, false);
    if (w.top_layer) w.visit(*w.top_layer, m, screen, nullptr, {}, 0, true);

    std::vector<FocusTarget> out;
    for (std::size_t i = 0; i < w.buttons.size(); ++i) {
        const FocusTarget& t = w.buttons[i];
        double x = (t.box.left + t.box.right) / 2, y = (t.box.top + t.box.bottom) / 2;
        if (t.strip) {
            // Where the tap would land once the strip has brought it into view.
            x = std::clamp(x, t.strip_box.left, std::max(t.strip_box.left, t.strip_box.right - 1));
            // If the strip spans 0 to 300 and the centre is at 450, the tap is tested at 299. The
            // inner max keeps the upper bound from falling below the lower one in a strip under a
            // pixel high, which clamp does not allow.
            y = std::clamp(y, t.strip_box.top, std::max(t.strip_box.top, t.strip_box.bottom - 1));
        } else if (!screen.contains(x, y)) {
            continue;
        }
        // The list's size stands for no hit; otherwise the last taker containing the point wins,
        // being the topmost.
        std::size_t top = w.takers.size();
        for (std::size_t k = 0; k < w.takers.size(); ++k)
            if (w.takers[k].box.contains(x, y)) top = k;
        // With a strip order of 5, a hit at index 3 lies beneath the strip and leaves the button
        // reachable, while one at 7 does so only if it belongs to the button or sits within the
        // viewport.
        GameObject* hit = top < w.takers.size() ? button_of(w.takers[top].object) : nullptr;
        // In a strip, anything of the strip (or beneath it) at that spot means the strip is not covered.
        const bool reached = hit == t.object || (t.strip && (top == w.takers.size() || top < w.strip_order[i] ||
                                                             inside(w.takers[top].object, t.strip->viewport.get())));
        if (reached) out.push_back(t);
    }
    return out;
}

}  // namespace qm
