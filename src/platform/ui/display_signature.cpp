/*
 * Flattens a scene into lists of numbers, texts and pictures, so that two drawings can be compared
 * without drawing either. record starts the lists afresh and a Walker fills them going down the
 * tree, passing each object's placement to its children. RedrawGate first compares the cheap Frame
 * and records a signature only when that differs.
 */
#include "platform/ui/display_signature.h"

#include <map>

#include "platform/core/game_object.h"
#include "platform/core/shown.h"
#include "platform/core/world.h"
#include "platform/ui/image.h"
#include "platform/ui/placement.h"
#include "platform/ui/slider.h"
#include "platform/ui/text.h"

namespace qm {

// Follows the renderer's painter object by object: what it skips is left out, what it reads is put in.
struct DisplaySignature::Walker {
    DisplaySignature& out;
    std::map<const GameObject*, ScrollView*> viewports;

    void put(double v) { out.numbers_.push_back(v); }
    void put(const Color& c) {
        put(c.r);
        put(c.g);
        put(c.b);
        put(c.a);
    }
    // The length goes among the numbers because the texts are joined without a separator: "ab"
    // then "c" and "a" then "bc" both give "abc", but their lengths 2, 1 and 1, 2 differ.
    void put(const std::string& text) {
        put(static_cast<double>(text.size()));
        out.texts_ += text;
    }

    void walk(GameObject& o, const Affine& parent) {
        if (!o.alive() || !o.active_self()) return;
        Affine m;
        float opacity;
        if (!place(o, parent, m, opacity) || opacity <= 0) return;
        for (double v : {m.xx, m.yx, m.xy, m.yy, m.x0, m.y0, static_cast<double>(opacity)}) put(v);
        LocalRect r = o.local_rect();
        for (double v : {r.x, r.y, r.width, r.height}) put(v);
        put(o.rect && viewports.count(&o) ? 1 : 0);
        for (auto& c : o.components()) {
            if (!c->alive()) continue;
            if (auto* image = dynamic_cast<Image*>(c.get())) {
                // Each kind of widget starts with its own number, so fields of one kind are not
                // taken for those of another.
                put(1);
                put(image->color);
                put(image->sprite);
                for (double v : {image->corner_radius, image->border_width}) put(v);
                put(image->border_color);
                put(image->fill_screen ? 1 : 0);
                // The position in pictures_ goes in as well, and an image without a picture still
                // adds its null entry, which keeps the lists in step.
                put(static_cast<double>(out.pictures_.size()));
                out.pictures_.push_back(image->picture);
            } else if (auto* slider = dynamic_cast<Slider*>(c.get())) {
                put(2);
                put(slider->value);
                put(slider->background);
                put(slider->fill);
            } else if (auto* text = dynamic_cast<Text*>(c.get())) {
                put(3);
                put(text->text);
                put(text->font_size);
                put(text->color);
                put(static_cast<double>(text->align.get()));
                put(text->bold ? 1 : 0);
                put(text->font);
            }
        }
        for (auto& child : o.children()) walk(*child, m);
        // Without it, a child and a following sibling with the same numbers would read alike.
        put(-1);  // the end of the object's subtree
    }
};

void DisplaySignature::record(World& world, Color clear_color, const Affine& camera, int width, int height) {
    numbers_.clear();
    texts_.clear();
    pictures_.clear();
    numbers_.push_back(width);
    numbers_.push_back(height);
    Walker walker{*this, {}};
    walker.put(clear_color);
    GameObject* root = world.scene_root();
    // The signature then holds just the size and clear colour, so all scenes with nothing to draw
    // compare equal at the same size and colour.
    if (!root || !root->active_in_hierarchy()) return;
    walker.viewports = viewports_of(*root);
    walker.walk(*root, camera);
}

bool RedrawGate::needs_draw(World* world, Color clear_color, const Affine& camera, int width, int height) {
    if (!world) {
        bool first = !valid_;
        valid_ = true;
        last_ = {};
        return first;
    }
    const Color& c = clear_color;
    const Frame frame{width,  height, {camera.xx, camera.yx, camera.xy, camera.yy, camera.x0, camera.y0},
                      {c.r, c.g, c.b, c.a}, world, display_changes()};
    if (valid_ && frame == frame_) return false;
    // Stored even if the signature turns out equal, so the next unchanged frame stops at the
    // comparison above instead of walking the scene again.
    frame_ = frame;
    next_.record(*world, clear_color, camera, width, height);
    if (valid_ && next_ == last_) return false;
    // last_ must describe what is on screen, so it changes only when a drawing is asked for.
    // Swapping leaves the old lists in next_, whose memory the next record can reuse.
    std::swap(last_, next_);
    valid_ = true;
    return true;
}

}  // namespace qm
