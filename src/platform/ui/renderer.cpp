/*
 * Draws a world in layers and answers pointer queries with the same camera. A drawing clears the
 * target, walks the scene while leaving out the top layer, calls the overlay hook and then walks
 * the top layer by itself. Each walk uses a short-lived Painter that carries the matrix from
 * parent to child and hands the components to the widget painters. PNG sprites are loaded on first
 * use and stay in a cache owned by the renderer. Pointer queries must be given the size the scene
 * was drawn at, or the pixels will not match.
 */
#include "platform/ui/renderer.h"

#include <cmath>
#include <set>
#include <vector>

#include "platform/core/game_object.h"
#include "platform/core/log.h"
#include "platform/core/world.h"
#include "platform/ui/animation.h"
#include "platform/ui/button.h"
#include "platform/ui/drawn_with.h"
#include "platform/ui/image.h"
#include "platform/ui/paint.h"
#include "platform/ui/placement.h"
#include "platform/ui/scene_walk.h"
#include "platform/ui/scroll_view.h"
#include "platform/ui/slider.h"
#include "platform/ui/text.h"
#include "platform/ui/transform.h"

namespace qm {
namespace {

// cairo_matrix_init takes the matrix column by column, so yx comes before xy: x' = xx*x + xy*y +
// x0 and y' = yx*x + yy*y + y0.
cairo_matrix_t to_cairo(const Affine& a) {
    cairo_matrix_t m;
    cairo_matrix_init(&m, a.xx, a.yx, a.xy, a.yy, a.x0, a.y0);
    return m;
}

}  // namespace

// The state of one walk over a tree. It draws a parent before its children and siblings in order,
// so later objects cover earlier ones. Its viewport map holds raw pointers, so a Painter must not
// outlive the draw call that made it.
struct Renderer::Painter {
    Renderer& renderer;
    cairo_t* cr;
    std::map<const GameObject*, ScrollView*> viewports;
    int width, height;
    const GameObject* skip = nullptr;  // the top layer, while the rest of the scene is drawn

    void draw(GameObject& o, const Affine& parent) {
        Affine m;
        float opacity;
        // Returning here drops the whole subtree, as children are reached only through their
        // parent.
        if (!drawn_placement(o, skip, parent, m, opacity)) return;
        bool group = opacity < 1;
        // A faded object and its children are first drawn together at full strength, then blended
        // once. Fading each by itself would let a panel show through its own label: two layers at
        // 0.5 cover 0.75 where they overlap. Nested groups multiply, so 0.5 inside 0.5 ends at
        // 0.25.
        if (group) cairo_push_group(cr);
        cairo_matrix_t cm = to_cairo(m);
        LocalRect r = o.local_rect();
        for (auto& c : o.components()) {
            if (!c->alive()) continue;
            cairo_save(cr);
            // The matrix already contains all the parents' transforms, so it replaces the current
            // one instead of being multiplied onto it.
            cairo_set_matrix(cr, &cm);
            if (auto* image = dynamic_cast<Image*>(c.get()))
                paint(*image, image->fill_screen ? covering_screen(r, m, width, height) : r);
            else if (auto* slider = dynamic_cast<Slider*>(c.get()))
                paint_slider(cr, *slider, r);
            else if (auto* text = dynamic_cast<Text*>(c.get()))
                paint_text(cr, *text, o);
            cairo_restore(cr);
        }
        // The clip starts after the object's own components are drawn, so it limits only the
        // children. It adds to clips already in force, so a viewport inside another shows only
        // their common part.
        bool clip = o.rect && viewports.count(&o);
        if (clip) {
            cairo_save(cr);
            cairo_set_matrix(cr, &cm);
            cairo_new_path(cr);
            cairo_rectangle(cr, r.x, r.y, r.width, r.height);
            // cairo fixes path points to the device when they are added, so resetting the matrix
            // does not move the rectangle.
            cairo_identity_matrix(cr);
            cairo_clip(cr);
        }
        for (auto& child : o.children()) draw(*child, m);
        if (clip) cairo_restore(cr);
        if (group) {
            cairo_pop_group_to_source(cr);
            cairo_paint_with_alpha(cr, opacity);
        }
    }

    // A picture set from code comes before the sprite, but only if its pixel count equals width
    // times height; otherwise cairo would read past the buffer. The product is taken in size_t so
    // that large sizes do not overflow an int. A picture that fails the test falls back to the
    // sprite.
    void paint(const Image& image, const LocalRect& r) {
        cairo_surface_t* surface = nullptr;
        bool owned = false;
        if (image.picture && image.picture->width > 0 && image.picture->height > 0 &&
            image.picture->pixels.size() == static_cast<std::size_t>(image.picture->width) * image.picture->height) {
            // The picture's words are cairo's own layout, so the surface borrows them: nothing is copied.
            auto* data = reinterpret_cast<unsigned char*>(const_cast<std::uint32_t*>(image.picture->pixels.data()));
            surface = cairo_image_surface_create_for_data(data, CAIRO_FORMAT_ARGB32, image.picture->width,
                                                          image.picture->height, image.picture->width * 4);
            owned = true;
        } else if (!image.sprite->empty() && !image.sprite->starts_with(Image::shape_prefix)) {
            surface = renderer.sprite_surface(image.sprite);
        }
        paint_image(cr, image, r, surface);
        // Only the temporary wrapper is destroyed; a sprite's surface belongs to the cache and is
        // used again for the next drawing.
        if (owned) cairo_surface_destroy(surface);
    }
};

Renderer::Renderer(std::string assets_dir) : assets_dir_(std::move(assets_dir)) {}

Renderer::~Renderer() {
    for (auto& [path, surface] : sprites_)
        if (surface) cairo_surface_destroy(surface);
}

// The returned surface stays owned by the cache, so callers must not destroy it. A failed load is
// stored as nullptr, which keeps a missing file from being read and reported at each drawing. A
// file changed on disk later is not read again.
cairo_surface_t* Renderer::sprite_surface(const std::string& sprite) {
    auto it = sprites_.find(sprite);
    if (it != sprites_.end()) return it->second;
    std::string path = assets_dir_.empty() ? sprite : assets_dir_ + "/" + sprite;
    cairo_surface_t* s = cairo_image_surface_create_from_png(path.c_str());
    if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) {
        debug_warning(concat("Image: cannot read the picture ", path, ": ",
                             cairo_status_to_string(cairo_surface_status(s))));
        // On failure cairo returns an error surface rather than null, and it has to be released
        // like any other.
        cairo_surface_destroy(s);
        s = nullptr;
    }
    sprites_[sprite] = s;
    return s;
}

void Renderer::draw(World& world, cairo_t* cr, int width, int height) {
    draw_scene(world, cr, width, height);
    // The hook works in plain pixels, and the save and restore keep its changes to cairo's state
    // away from the top layer.
    if (overlay) {
        cairo_save(cr);
        cairo_identity_matrix(cr);
        overlay(cr, width, height);
        cairo_restore(cr);
    }
    draw_top_layer(world, cr, width, height);
}

void Renderer::draw_scene(World& world, cairo_t* cr, int width, int height) {
    cairo_save(cr);
    cairo_identity_matrix(cr);
    cairo_reset_clip(cr);
    // SOURCE replaces the old pixels, alpha included. With OVER a translucent clear colour would
    // let the previous frame shine through.
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_set_source_rgba(cr, clear_color.r, clear_color.g, clear_color.b, clear_color.a);
    cairo_paint(cr);
    cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
    if (scene_visible(world)) {
        // The last argument is the object to skip; when there is no top layer it is null and
        // nothing is skipped. If the scene is not visible, the target is still cleared.
        Painter painter{*this, cr, viewports_of(*world.scene_root()), width, height, top_layer_of(world.scene_root())};
        painter.draw(*world.scene_root(), camera(width, height));
    }
    cairo_restore(cr);
}

void Renderer::draw_top_layer(World& world, cairo_t* cr, int width, int height) {
    GameObject* layer = scene_visible(world) ? top_layer_of(world.scene_root()) : nullptr;
    Affine m;
    // The walk starts at the layer and not at the root, so the root's own placement has to be
    // worked out first and passed in as the parent matrix.
    if (!layer || !root_placement(world, camera(width, height), m)) return;
    cairo_save(cr);
    cairo_identity_matrix(cr);
    cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
    Painter painter{*this, cr, viewports_of(*layer), width, height};
    painter.draw(*layer, m);
    cairo_restore(cr);
}

bool Renderer::snapshot_png(World& world, const std::string& path, int width, int height) {
    if (width <= 0 || height <= 0) return false;
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
    cairo_t* cr = cairo_create(surface);
    draw(world, cr, width, height);
    // A cairo context keeps its first error and ignores later calls, so one check after all the
    // drawing is enough. It also catches a surface that could not be created.
    bool ok = cairo_status(cr) == CAIRO_STATUS_SUCCESS;
    if (!ok) debug_error(concat("snapshot: drawing failed: ", cairo_status_to_string(cairo_status(cr))));
    cairo_destroy(cr);
    cairo_surface_flush(surface);
    if (ok) {
        cairo_status_t st = cairo_surface_write_to_png(surface, path.c_str());
        ok = st == CAIRO_STATUS_SUCCESS;
        if (!ok) debug_error(concat("snapshot: cannot write ", path, ": ", cairo_status_to_string(st)));
    }
    cairo_surface_destroy(surface);
    return ok;
}

GameObject* Renderer::hit_test(World& world, double px, double py, int width, int height) {
    return button_at(world, camera(width, height), px, py, width, height);
}

bool Renderer::top_layer_shows_anything(World& world) { return top_layer_has_content(world); }

bool Renderer::top_layer_takes_click(World& world, double px, double py, int width, int height) {
    return pick_at(world, camera(width, height), px, py, width, height, true).top != nullptr;
}

ScrollView* Renderer::scroll_view_at(World& world, double px, double py, int width, int height) {
    return scroll_view_under(world, camera(width, height), px, py, width, height);
}

Affine Renderer::camera(int width, int height) const {
    return fitted_camera(width, height, fitted_width, fitted_height);
}

// The length of the object's x unit after the transform, so rotation does not change it: a quarter
// turn with xx 0 and yx 1.5 still gives 1.5, and a drag of 30 pixels is then 20 units. It is 0 for
// an object scaled to nothing, which a caller must check before dividing.
double Renderer::pixels_per_unit(const GameObject& object, int width, int height) const {
    Affine m = camera(width, height) * world_transform(object);
    return std::hypot(m.xx, m.yx);
}

}  // namespace qm
