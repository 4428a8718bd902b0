/*
 * Decides for one object at a time whether it takes part and which matrix and opacity it gets, and
 * finds the viewports and the top layer within a tree. Nothing is stored between calls: the walker
 * passes each matrix that `place` returns as the parent of the object's children.
 */
#include "platform/ui/placement.h"

#include <algorithm>
#include <vector>

#include "platform/ui/animation.h"
#include "platform/ui/drawn_with.h"
#include "platform/ui/scroll_view.h"

namespace qm {

// Looks at this object alone, not at its ancestors, so a walker has to stop at an object that is
// left out and not descend into its children.
bool left_out(const GameObject& o) {
    if (!o.alive() || !o.active_self()) return true;
    auto* tie = o.get_component<DrawnWith>();
    return tie && !tie->drawn();
}

GameObject* top_layer_of(GameObject* root) { return root ? root->child(top_layer_name) : nullptr; }

// Keyed by the viewport object, so a walker can ask at each object whether it clips. Hidden scroll
// views are included, as only destroyed children are skipped. If two scroll views share a
// viewport, emplace keeps the one visited first. The raw pointers hold only while the objects
// live.
std::map<const GameObject*, ScrollView*> viewports_of(GameObject& root) {
    std::map<const GameObject*, ScrollView*> out;
    std::vector<GameObject*> stack{&root};
    while (!stack.empty()) {
        GameObject* o = stack.back();
        stack.pop_back();
        if (auto* s = o->get_component<ScrollView>())
            if (GameObject* v = s->viewport.get()) out.emplace(v, s);
        for (auto& c : o->children())
            if (c->alive()) stack.push_back(c.get());
    }
    return out;
}

// Opacity is this object's own, not multiplied by its parent's. Both outputs are filled in even
// when the result is false.
bool place(const GameObject& o, const Affine& parent, Affine& out, float& opacity) {
    out = parent * local_transform(o);
    opacity = 1;
    if (auto* a = o.get_component<Animation>()) {
        float s = a->render_scale();
        // Multiplying on the right applies the scale before the object is positioned, so it grows
        // or shrinks around its own origin. Children inherit the scale through `out`.
        if (s != 1) out = out * Affine::scaling(s, s);
        opacity = a->render_opacity();
    }
    return out.invertible();
}

LocalRect covering_screen(const LocalRect& r, const Affine& to_pixels, int width, int height) {
    if (!to_pixels.invertible()) return r;
    Affine back = to_pixels.inverse();
    double left = r.x, bottom = r.y, right = r.x + r.width, top = r.y + r.height;
    const double xs[4] = {0, static_cast<double>(width), 0, static_cast<double>(width)};
    const double ys[4] = {0, 0, static_cast<double>(height), static_cast<double>(height)};
    // Takes the screen's corners back into object units and stretches the rectangle to include
    // them, never shrinking it. If they land at x -320 and 320, a box from -300 to 300 widens to
    // 640. For a rotated object the result is the box around the turned corners, larger than the
    // screen.
    for (int i = 0; i < 4; ++i) {
        double x = xs[i], y = ys[i];
        back.apply(x, y);
        left = std::min(left, x);
        right = std::max(right, x);
        bottom = std::min(bottom, y);
        top = std::max(top, y);
    }
    return {static_cast<float>(left), static_cast<float>(bottom), static_cast<float>(right - left),
            static_cast<float>(top - bottom)};
}

}  // namespace qm
