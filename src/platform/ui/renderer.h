// Draws the active scene with cairo and pango, for the desktop window and for PNG snapshots, and answers
// "what is under this pixel" for pointer input with the same geometry. The camera shows 7.2 world units of
// height (720 layout units at the root's scale of 0.01), centred on the origin; the root's scale does the
// fitting to the screen, and whatever the layout does not cover shows the clear colour.
//
// The top layer: the scene root's child named "Overlay" is drawn after everything else and is top-most for
// clicks. The desktop window draws it in a surface of its own above the web views (`draw_scene` below them,
// `draw_top_layer` above); snapshots simply draw it last, over the stand-in of the web view.
#pragma once

#include <functional>
#include <map>
#include <string>

#include <cairo.h>

#include "platform/core/math.h"
#include "platform/ui/scene_walk.h"
#include "platform/ui/transform.h"

namespace qm {

class World;
class GameObject;
class ScrollView;

class Renderer {
public:
    // PNG sprites are read from `assets_dir` (once each).
    explicit Renderer(std::string assets_dir = {});
    ~Renderer();
    Renderer(const Renderer&) = delete;
    Renderer& operator=(const Renderer&) = delete;

    Color clear_color{0.035f, 0.055f, 0.09f, 1};
    // Painted over the scene and beneath its top layer, in pixels (the headless web view draws its stand-in
    // frame here).
    std::function<void(cairo_t*, int, int)> overlay;
    // The screen size the scene's root scale was fitted to (the hub fits it once, at start); 0 when that is
    // always the size drawn at. At another size the scene is shown as that fit would lay it out there.
    int fitted_width = 0, fitted_height = 0;
    // World units onto pixels, for a drawing of this size.
    Affine camera(int width, int height) const;

    // Everything: the clear colour, the scene, `overlay`, then the top layer.
    void draw(World& world, cairo_t* cr, int width, int height);
    // The clear colour and the scene without its top layer.
    void draw_scene(World& world, cairo_t* cr, int width, int height);
    // Only the top layer, over whatever `cr` holds (nothing is cleared).
    void draw_top_layer(World& world, cairo_t* cr, int width, int height);
    bool snapshot_png(World& world, const std::string& path, int width, int height);

    // The object of the top-most interactable Button under the pixel, or none. A click lands on the top-most
    // image or button there: an image that is not part of a button (a dialog's backdrop) takes the click
    // and no button gets it. Scroll view viewports clip what they hold.
    GameObject* hit_test(World& world, double px, double py, int width, int height);
    // Whether the top layer has anything to draw at all (a surface of its own can stay away while not).
    bool top_layer_shows_anything(World& world);
    // Whether something of the top layer takes a click at the pixel (a button, or an image that blocks).
    bool top_layer_takes_click(World& world, double px, double py, int width, int height);
    // The scroll view whose viewport holds what is under the pixel, for dragging.
    ScrollView* scroll_view_at(World& world, double px, double py, int width, int height);
    // How many pixels one unit of the object's own x spans on screen (to turn a drag into layout units).
    double pixels_per_unit(const GameObject& object, int width, int height) const;

private:
    struct Painter;
    cairo_surface_t* sprite_surface(const std::string& sprite);

    std::string assets_dir_;
    std::map<std::string, cairo_surface_t*> sprites_;  // nullptr: could not be read (warned once)
};

// Drops pango's default font map, the process-wide cache that text drawing fills, so that a leak checker sees
// a clean exit (fontconfig's own caches are never freed; tests/lsan.supp names them). Call once at the very
// end. Resetting cairo's static data here as well proved unsafe: it asserts while a font still lingers.
void release_text_caches();

}  // namespace qm
