/*
 * Walks the scene tree to find what lies under a pixel or takes clicks, and supplies the camera
 * and placements that the drawing uses too. pick_at visits the scene without its top layer, then
 * the top layer, overwriting its result on each match, so the one visited last wins. button_at and
 * scroll_view_under climb from that match through its parents. The root is dereferenced in several
 * places, so scene_visible has to be asked first: it answers false for a missing root.
 */
#include "platform/ui/scene_walk.h"

#include <vector>

#include "platform/core/game_object.h"
#include "platform/core/world.h"
#include "platform/ui/button.h"
#include "platform/ui/image.h"
#include "platform/ui/placement.h"
#include "platform/ui/scroll_view.h"
#include "platform/ui/slider.h"
#include "platform/ui/text.h"

namespace qm {

bool scene_visible(World& world) {
    GameObject* root = world.scene_root();
    return root && root->active_in_hierarchy();
}

GameObject* top_layer_of(World& world) { return top_layer_of(world.scene_root()); }

bool drawn_placement(const GameObject& o, const GameObject* skip, const Affine& parent, Affine& out, float& opacity) {
    if (&o == skip || left_out(o)) return false;
    return place(o, parent, out, opacity) && opacity > 0;
}

bool root_placement(World& world, const Affine& camera, Affine& out) {
    float opacity;
    return place(*world.scene_root(), camera, out, opacity);
}

Affine fitted_camera(int width, int height, int fitted_width, int fitted_height) {
    Affine c = camera_transform(width, height);
    if (fitted_width > 0 && fitted_height > 0 && width > 0 && height > 0) {
        // At an aspect of 2 (1000 x 500) the camera shows 7.2 x 2 = 14.4 world units across. In an
        // 800 x 800 window the zoom is 1 / 2, so a unit shrinks from 111.1 to 55.6 pixels and the
        // same 14.4 units fill the 800. The offsets stay, which keeps the world origin in the
        // middle.
        double zoom = (static_cast<double>(width) / height) / (static_cast<double>(fitted_width) / fitted_height);
        c.xx *= zoom;
        c.yy *= zoom;
    }
    return c;
}

namespace {

// An image that is not part of a button (a dialog's backdrop) takes the click and no button gets it.
bool takes_clicks(const GameObject& o) {
    // A Button counts even when it is not interactable, so it still covers what lies beneath it.
    if (o.get_component<Button>()) return true;
    auto* image = o.get_component<Image>();
    return image && image->raycast_target;
}

struct Picker {
    double px, py;
    int width, height;
    ScenePick result;
    const GameObject* skip = nullptr;  // the top layer, while the rest of the scene is visited

    void visit(GameObject& o, const Affine& parent, PixelBox clip) {
        if (&o == skip || left_out(o)) return;
        Affine m;
        float opacity;
        // Opacity is not tested here, unlike in drawn_placement.
        if (!place(o, parent, m, opacity)) return;
        if (o.rect && clip.contains(px, py) && takes_clicks(o)) {
            // The pixel is taken back into the object's own coordinates, so a rotated rectangle is
            // tested exactly. inverse divides by the determinant, so m has to be invertible by
            // now.
            double lx = px, ly = py;
            m.inverse().apply(lx, ly);
            LocalRect r = o.local_rect();
            if (auto* image = o.get_component<Image>(); image && image->fill_screen)
                r = covering_screen(r, m, width, height);
            if (lx >= r.x && lx < r.x + r.width && ly >= r.y && ly < r.y + r.height) result.top = &o;
        }
        // The object itself was tested against the outer clip; the narrower one applies to its
        // children. clip is a copy, so siblings are not affected.
        if (o.rect && result.viewports.count(&o)) clip = clip.intersect(bounds_of(o.local_rect(), m));
        if (clip.empty()) return;
        for (auto& child : o.children()) visit(*child, m, clip);
    }
};

}  // namespace

ScenePick pick_at(World& world, const Affine& camera, double px, double py, int width, int height,
                  bool top_layer_only) {
    Picker picker{px, py, width, height, {}};
    if (!scene_visible(world)) return {};
    // Must be filled before the first visit, which looks up viewports here to narrow the clip.
    picker.result.viewports = viewports_of(*world.scene_root());
    PixelBox screen{0, 0, static_cast<double>(width), static_cast<double>(height)};
    GameObject* layer = top_layer_of(world);
    picker.skip = layer;
    if (!top_layer_only) picker.visit(*world.scene_root(), camera, screen);
    // Left set, the skip would make the visit to the layer below return at once.
    picker.skip = nullptr;
    Affine m;
    if (layer && root_placement(world, camera, m)) picker.visit(*layer, m, screen);
    return std::move(picker.result);
}

GameObject* button_at(World& world, const Affine& camera, double px, double py, int width, int height) {
    // A hit on a label image inside a button climbs to that button. The nearest Button decides: if
    // it is not interactable the answer is none, even with another Button further up.
    for (GameObject* o = pick_at(world, camera, px, py, width, height).top; o; o = o->parent())
        if (auto* button = o->get_component<Button>()) return button->interactable ? o : nullptr;
    return nullptr;
}

ScrollView* scroll_view_under(World& world, const Affine& camera, double px, double py, int width, int height) {
    ScenePick pick = pick_at(world, camera, px, py, width, height);
    // Starts at the hit object itself, so a viewport that takes the click counts too; with nested
    // strips the innermost wins.
    for (GameObject* o = pick.top; o; o = o->parent()) {
        auto it = pick.viewports.find(o);
        if (it != pick.viewports.end()) return it->second;
    }
    return nullptr;
}

bool top_layer_has_content(World& world) {
    GameObject* layer = scene_visible(world) ? top_layer_of(world) : nullptr;
    std::vector<GameObject*> stack;
    if (layer) stack.push_back(layer);
    while (!stack.empty()) {
        GameObject* o = stack.back();
        stack.pop_back();
        // Skipping here drops the whole subtree, since the children are not pushed.
        if (left_out(*o)) continue;
        if (o->get_component<Image>() || o->get_component<Text>() || o->get_component<Slider>()) return true;
        for (auto& c : o->children()) stack.push_back(c.get());
    }
    return false;
}

std::vector<PixelBox> top_layer_click_boxes(World& world, const Affine& camera, int width, int height) {
    std::vector<PixelBox> out;
    GameObject* layer = scene_visible(world) ? top_layer_of(world) : nullptr;
    Affine m;
    if (!layer || !root_placement(world, camera, m)) return out;
    struct Step {
        GameObject* o;
        Affine parent;
    };
    std::vector<Step> stack{{layer, m}};
    while (!stack.empty()) {
        Step step = stack.back();
        stack.pop_back();
        Affine placed;
        float opacity;
        if (left_out(*step.o) || !place(*step.o, step.parent, placed, opacity)) continue;
        if (step.o->rect && takes_clicks(*step.o)) {
            LocalRect r = step.o->local_rect();
            if (auto* image = step.o->get_component<Image>(); image && image->fill_screen)
                r = covering_screen(r, placed, width, height);
            // The box encloses the transformed rectangle, so for a rotated object it also covers
            // the corners around it.
            out.push_back(bounds_of(r, placed));
        }
        for (auto& child : step.o->children()) stack.push_back({child.get(), placed});
    }
    return out;
}

}  // namespace qm
