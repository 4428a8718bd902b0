/*
 * Walks the object tree depth first and paints each object's widgets through a PaintSurface,
 * parents beneath their children and later siblings on top. Each object's transform is handed down
 * as its children's parent transform. begin_object and end_object bracket an object with its whole
 * subtree, so its clip and opacity reach the children.
 */
#include "platform/ui/scene_painter.h"

#include <algorithm>
#include <set>
#include <string>

#include "platform/core/log.h"
#include "platform/ui/image.h"
#include "platform/ui/placement.h"
#include "platform/ui/scene_walk.h"
#include "platform/ui/shapes.h"
#include "platform/ui/slider.h"
#include "platform/ui/text.h"

namespace qm {
namespace {

void warn_once(const std::string& what) {
    static std::set<std::string> warned;
    if (warned.insert(what).second) debug_warning(what);
}

void paint_image(PaintSurface& surface, const Image& image, const LocalRect& r) {
    if (r.width <= 0 || r.height <= 0) return;
    if (!surface.paint_picture(image, r)) {
        const std::string& sprite = image.sprite;
        // A shape returns before the border code, so borders go only round pictures and plain
        // colours. The save and restore keep the shape's pen settings from leaking into later
        // drawing.
        if (sprite.starts_with(Image::shape_prefix)) {
            const std::string name = sprite.substr(std::string(Image::shape_prefix).size());
            Pen& pen = surface.pen();
            pen.save();
            const bool drawn = draw_shape(pen, name, r, image.color);
            pen.restore();
            if (!drawn) warn_once("Image: no built-in shape '" + name + "'");
            return;
        }
        if (image.color->a > 0) surface.fill_rounded(r, image.corner_radius, image.color);
    }
    if (image.border_width > 0 && image.border_color->a > 0) {
        // A stroke straddles its path, so the path is inset by half the width to keep the border
        // inside r: 100 by 40 with a border of 4 gives a path of 96 by 36 at offset 2.
        const double bw = image.border_width;
        const LocalRect inner{static_cast<float>(r.x + bw / 2), static_cast<float>(r.y + bw / 2),
                              static_cast<float>(std::max(0.0, r.width - bw)),
                              static_cast<float>(std::max(0.0, r.height - bw))};
        surface.stroke_rounded(inner, std::max(0.0, image.corner_radius - bw / 2), image.border_color, bw);
    }
}

// A rounded bar: the background, and the value's part from the left, never narrower than its own round ends
// nor wider than the bar.
void paint_slider(PaintSurface& surface, const Slider& slider, const LocalRect& r) {
    if (r.width <= 0 || r.height <= 0) return;
    const double radius = r.height / 2;
    surface.fill_rounded(r, radius, slider.background);
    const double v = std::clamp<double>(slider.value, 0, 1);
    if (v <= 0) return;
    // In a bar of 200 by 20, a value of 0.05 gives 10, raised to 20; 0.5 gives 100. The width
    // limit comes last, so it wins in a bar taller than wide.
    const double filled = std::min<double>(std::max<double>(r.width * v, r.height), r.width);
    surface.fill_rounded({r.x, r.y, static_cast<float>(filled), r.height}, std::min(radius, filled / 2), slider.fill);
}

struct Walk {
    PaintSurface& surface;
    const ScenePaint& paint;

    void draw(GameObject& o, const Affine& parent) {
        Affine m;
        float opacity;
        // Leaving before begin_object keeps the begin and end calls paired, and drops the whole
        // subtree.
        if (!drawn_placement(o, paint.skip, parent, m, opacity)) return;
        const bool layer = opacity < 1;
        surface.begin_object(m, layer);
        const LocalRect r = o.local_rect();
        for (auto& c : o.components()) {
            if (!c->alive()) continue;
            if (auto* image = dynamic_cast<Image*>(c.get()))
                paint_image(surface, *image, image->fill_screen ? covering_screen(r, m, paint.width, paint.height) : r);
            else if (auto* slider = dynamic_cast<Slider*>(c.get()))
                paint_slider(surface, *slider, r);
            else if (auto* text = dynamic_cast<Text*>(c.get()))
                surface.paint_text(*text, o);
        }
        // Set after the object's own widgets and before its children, so a viewport clips only
        // what it holds.
        if (o.rect && paint.viewports.count(&o)) surface.clip(r);
        for (auto& child : o.children()) draw(*child, m);
        surface.end_object(layer, opacity);
    }
};

}  // namespace

void paint_scene(PaintSurface& surface, GameObject& root, const Affine& to_screen, const ScenePaint& paint) {
    Walk{surface, paint}.draw(root, to_screen);
}

}  // namespace qm
