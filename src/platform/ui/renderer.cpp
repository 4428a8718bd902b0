/*
 * Draws a world through cairo and answers pointer questions with the same camera, so a click is
 * judged by the geometry that was drawn. paint_scene walks the objects and calls back into
 * Painter, which turns each step into cairo calls and takes PNG sprites from the renderer's cache.
 * A full draw is the scene, the overlay callback, then the top layer; a snapshot runs that same
 * draw into an image in memory.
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
#include "platform/ui/scene_painter.h"
#include "platform/ui/scene_walk.h"
#include "platform/ui/scroll_view.h"
#include "platform/ui/slider.h"
#include "platform/ui/text.h"
#include "platform/ui/transform.h"

namespace qm {
namespace {

// cairo_matrix_init takes the x column, the y column, then the offset, hence yx before xy;
// swapped, rotations would turn the wrong way.
cairo_matrix_t to_cairo(const Affine& a) {
    cairo_matrix_t m;
    cairo_matrix_init(&m, a.xx, a.yx, a.xy, a.yy, a.x0, a.y0);
    return m;
}

}  // namespace

// The desktop's surface for the scene painter: cairo, with a group for an object drawn as one layer.
struct Renderer::Painter : PaintSurface {
    Renderer& renderer;
    cairo_t* cr;
    CairoPen shapes;

    Painter(Renderer& r, cairo_t* context) : renderer(r), cr(context), shapes(context) {}

    void begin_object(const Affine& to_screen, bool layer) override {
        cairo_save(cr);
        if (layer) cairo_push_group(cr);
        const cairo_matrix_t m = to_cairo(to_screen);
        // Replaces the matrix instead of multiplying, because to_screen already includes the
        // parent's transform.
        cairo_set_matrix(cr, &m);
    }
    void end_object(bool layer, float opacity) override {
        if (layer) {
            // Popping the group also undoes the matrix and clip set inside it and makes the layer
            // the source, so one paint fades the object together with its children.
            cairo_pop_group_to_source(cr);
            cairo_paint_with_alpha(cr, opacity);
        }
        cairo_restore(cr);
    }
    void clip(const LocalRect& r) override {
        // A leftover path would join the clip region, so it starts empty. cairo_clip only narrows:
        // nested viewports intersect, until the restore in end_object.
        cairo_new_path(cr);
        cairo_rectangle(cr, r.x, r.y, r.width, r.height);
        cairo_clip(cr);
    }
    void fill_rounded(const LocalRect& r, double radius, Color color) override { paint_rounded(cr, r, radius, color); }
    void stroke_rounded(const LocalRect& r, double radius, Color color, double line_width) override {
        paint_rounded(cr, r, radius, color, line_width);
    }
    bool paint_picture(const Image& image, const LocalRect& r) override {
        const auto& picture = image.picture;
        // The pixel count must match the size exactly, since cairo reads the borrowed memory by
        // width and height; a mismatch falls through to the sprite.
        if (picture && picture->width > 0 && picture->height > 0 &&
            picture->pixels.size() == static_cast<std::size_t>(picture->width) * picture->height) {
            // The picture's words are cairo's own layout, so the surface borrows them: nothing is copied.
            auto* data = reinterpret_cast<unsigned char*>(const_cast<std::uint32_t*>(picture->pixels.data()));
            cairo_surface_t* surface = cairo_image_surface_create_for_data(data, CAIRO_FORMAT_ARGB32, picture->width,
                                                                           picture->height, picture->width * 4);
            // Without qm:: the member of the same name would hide the free function.
            qm::paint_picture(cr, image, r, surface);
            cairo_surface_destroy(surface);
            return true;
        }
        // False sends the image back to paint_image, which draws the shape or the plain colour.
        if (image.sprite->empty() || image.sprite->starts_with(Image::shape_prefix)) return false;
        cairo_surface_t* sprite = renderer.sprite_surface(image.sprite);
        if (!sprite) return false;
        qm::paint_picture(cr, image, r, sprite);
        return true;
    }
    void paint_text(const Text& text, const GameObject& object) override { qm::paint_text(cr, text, object); }
    Pen& pen() override { return shapes; }
};

Renderer::Renderer(std::string assets_dir) : assets_dir_(std::move(assets_dir)) {}

Renderer::~Renderer() {
    for (auto& [path, surface] : sprites_)
        if (surface) cairo_surface_destroy(surface);
}

cairo_surface_t* Renderer::sprite_surface(const std::string& sprite) {
    auto it = sprites_.find(sprite);
    // A null entry counts as found, so an unreadable file is not tried again on every frame.
    if (it != sprites_.end()) return it->second;
    std::string path = assets_dir_.empty() ? sprite : assets_dir_ + "/" + sprite;
    cairo_surface_t* s = cairo_image_surface_create_from_png(path.c_str());
    // cairo reports failure through a surface in an error state, not by null, so the status
    // decides, and that surface is still destroyed.
    if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) {
        debug_warning(concat("Image: cannot read the picture ", path, ": ",
                             cairo_status_to_string(cairo_surface_status(s))));
        cairo_surface_destroy(s);
        s = nullptr;
    }
    sprites_[sprite] = s;
    return s;
}

void Renderer::draw(World& world, cairo_t* cr, int width, int height) {
    draw_scene(world, cr, width, height);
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
    // SOURCE replaces what the target holds, alpha included, so a transparent clear colour does
    // not let the last frame show through. OVER has to be back before the scene, or the
    // transparent parts of pictures would punch holes in it.
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_set_source_rgba(cr, clear_color.r, clear_color.g, clear_color.b, clear_color.a);
    cairo_paint(cr);
    cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
    if (scene_visible(world)) {
        Painter painter(*this, cr);
        paint_scene(painter, *world.scene_root(), camera(width, height),
                    {width, height, viewports_of(*world.scene_root()), top_layer_of(world.scene_root())});
    }
    cairo_restore(cr);
}

void Renderer::draw_top_layer(World& world, cairo_t* cr, int width, int height) {
    GameObject* layer = scene_visible(world) ? top_layer_of(world.scene_root()) : nullptr;
    Affine m;
    // m becomes the root's placement, since paint_scene wants the transform of the parent of what
    // it paints.
    if (!layer || !root_placement(world, camera(width, height), m)) return;
    cairo_save(cr);
    cairo_identity_matrix(cr);
    cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
    Painter painter(*this, cr);
    // No object to skip is given here; draw_scene skips this same layer, so the two calls together
    // paint it once.
    paint_scene(painter, *layer, m, {width, height, viewports_of(*layer)});
    cairo_restore(cr);
}

bool Renderer::snapshot_png(World& world, const std::string& path, int width, int height) {
    if (width <= 0 || height <= 0) return false;
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
    cairo_t* cr = cairo_create(surface);
    draw(world, cr, width, height);
    // A cairo context keeps its first error and ignores later drawing, so one check covers the
    // whole draw, and a surface that could not be created too.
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

double Renderer::pixels_per_unit(const GameObject& object, int width, int height) const {
    // The length of the object's unit x vector on screen, so rotation does not matter: with xx 3
    // and yx 4, one unit spans 5 pixels.
    Affine m = camera(width, height) * world_transform(object);
    return std::hypot(m.xx, m.yx);
}

}  // namespace qm
