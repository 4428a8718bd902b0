/*
 * Draws a world's scene, then its top layer, onto the page's canvases through the qm_canvas_
 * functions. draw() works out the camera and hands a Painter to paint_scene, whose calls on that
 * surface become canvas calls. Pictures cross to the page once: sprite() loads and caches those
 * named by file, picture_id() gives each a number, and later drawing passes only the number. The
 * canvas chosen by qm_canvas_layer is shared state, so draw() switches to the top layer and must
 * switch back before it ends.
 */
#include "platform/web/canvas_renderer.h"

#include <algorithm>
#include <string>
#include <vector>

#include "platform/core/game_object.h"
#include "platform/core/log.h"
#include "platform/core/world.h"
#include "platform/fs/files.h"
#include "platform/image/picture_decoder.h"
#include "platform/ui/image.h"
#include "platform/ui/placement.h"
#include "platform/ui/scene_painter.h"
#include "platform/ui/scroll_view.h"
#include "platform/ui/text.h"

extern "C" {
void qm_canvas_layer(int top, int shown);
// Four doubles for each box (left, top, width, height); `count` is the number of boxes, not of
// doubles.
void qm_canvas_hits(const double* boxes, int count);
void qm_canvas_clear(double r, double g, double b, double a);
void qm_canvas_save();
void qm_canvas_restore();
void qm_canvas_group_begin();
void qm_canvas_group_end(double alpha);
void qm_canvas_transform(double xx, double yx, double xy, double yy, double x0, double y0);
void qm_canvas_clip(double x, double y, double w, double h);
// One entry for both uses: fill_rounded passes a line_width of 0, stroke_rounded its own width.
void qm_canvas_rounded(double x, double y, double w, double h, double radius, double r, double g, double b, double a,
                       double line_width);
// No length is passed, so `pixels` must hold w * h values; paint_picture checks this before a
// picture gets here.
void qm_canvas_picture_add(int id, const std::uint32_t* pixels, int w, int h);
void qm_canvas_picture_drop(int id);
void qm_canvas_picture_draw(int id, double x, double y, double w, double h, double radius, double alpha);
void qm_canvas_pen(int op, double a, double b, double c, double d, double e, double f);
void qm_canvas_text(const char* text, double size, int bold, const char* font, int align, double r, double g, double b,
                    double a, int boxed, double x, double y, double w, double h);
}

namespace qm {
namespace {

// The built-in icons' pen over the page's canvas (js/canvas_glue.js, qm_canvas_pen's operations).
class CanvasPen : public Pen {
public:
    void save() override { op(0); }
    void restore() override { op(1); }
    void translate(double x, double y) override { op(2, x, y); }
    void scale(double x, double y) override { op(3, x, y); }
    void set_color(Color c) override { op(4, c.r, c.g, c.b, c.a); }
    void new_path() override { op(5); }
    void new_sub_path() override { op(6); }
    void move_to(double x, double y) override { op(7, x, y); }
    void line_to(double x, double y) override { op(8, x, y); }
    void curve_to(double x1, double y1, double x2, double y2, double x3, double y3) override {
        op(9, x1, y1, x2, y2, x3, y3);
    }
    void arc(double cx, double cy, double r, double from, double to) override { op(10, cx, cy, r, from, to); }
    void rectangle(double x, double y, double w, double h) override { op(11, x, y, w, h); }
    void close_path() override { op(12); }
    void set_line_width(double width) override { op(13, width); }
    void set_round_caps() override { op(14); }
    void set_round_joins() override { op(15); }
    void set_even_odd_fill() override { op(16); }
    void fill() override { op(17); }
    void fill_preserve() override { op(18); }
    void stroke() override { op(19); }

private:
    // The codes are a contract with the script, so both sides must change together. Operands left
    // out arrive as 0, which the page cannot tell from a 0 that was meant.
    static void op(int code, double a = 0, double b = 0, double c = 0, double d = 0, double e = 0, double f = 0) {
        qm_canvas_pen(code, a, b, c, d, e, f);
    }
};

}  // namespace

// The page's surface for the scene painter: the canvas's 2D context, with an offscreen canvas for an object
// drawn as one layer.
struct CanvasRenderer::Painter : PaintSurface {
    CanvasRenderer& renderer;
    CanvasPen shapes;

    explicit Painter(CanvasRenderer& r) : renderer(r) {}

    // The save comes first so that the restore in end_object also undoes the transform and any
    // clip set in between. The group opens before the transform is set, and end_object closes in
    // the reverse order, so both calls need the same `layer`.
    void begin_object(const Affine& m, bool layer) override {
        qm_canvas_save();
        if (layer) qm_canvas_group_begin();
        qm_canvas_transform(m.xx, m.yx, m.xy, m.yy, m.x0, m.y0);
    }
    // The opacity counts only for an object drawn as a layer; otherwise it is ignored here.
    void end_object(bool layer, float opacity) override {
        if (layer) qm_canvas_group_end(opacity);
        qm_canvas_restore();
    }
    void clip(const LocalRect& r) override { qm_canvas_clip(r.x, r.y, r.width, r.height); }
    void fill_rounded(const LocalRect& r, double radius, Color c) override {
        qm_canvas_rounded(r.x, r.y, r.width, r.height, radius, c.r, c.g, c.b, c.a, 0);
    }
    void stroke_rounded(const LocalRect& r, double radius, Color c, double line_width) override {
        qm_canvas_rounded(r.x, r.y, r.width, r.height, radius, c.r, c.g, c.b, c.a, line_width);
    }
    // A picture set on the image wins over its sprite name, and names with the shape prefix are
    // never looked up as files. False means there was no usable picture; a fully transparent one
    // still returns true, having been dealt with.
    bool paint_picture(const Image& image, const LocalRect& r) override {
        std::shared_ptr<const Picture> picture = image.picture;
        const std::string& sprite = image.sprite;
        if (!picture && !sprite.empty() && !sprite.starts_with(Image::shape_prefix)) picture = renderer.sprite(sprite);
        if (!picture || picture->width <= 0 || picture->height <= 0 ||
            picture->pixels.size() != static_cast<std::size_t>(picture->width) * picture->height)
            return false;
        const Color& color = image.color;
        if (color.a > 0)
            qm_canvas_picture_draw(renderer.picture_id(picture), r.x, r.y, r.width, r.height, image.corner_radius,
                                   color.a);
        return true;
    }
    void paint_text(const Text& text, const GameObject& object) override {
        const std::string& words = text.text;
        const Color& color = text.color;
        const std::string& font = text.font;
        if (words.empty() || color.a <= 0 || text.font_size <= 0) return;
        const LocalRect r = object.local_rect();
        // Without a rectangle of positive width the page is told not to box the text.
        const bool boxed = object.rect && r.width > 0;
        const int align = text.align == TextAlign::left ? 0 : text.align == TextAlign::right ? 2 : 1;
        qm_canvas_text(words.c_str(), text.font_size, text.bold ? 1 : 0, font.empty() ? "sans-serif" : font.c_str(),
                       align, color.r, color.g, color.b, color.a, boxed ? 1 : 0, r.x, r.y, r.width, r.height);
    }
    Pen& pen() override { return shapes; }
};

CanvasRenderer::CanvasRenderer(std::string assets_dir) : assets_dir_(std::move(assets_dir)) {}

CanvasRenderer::~CanvasRenderer() {
    // The page keeps its pictures by id, so each must be dropped here, even if its picture is
    // already gone on this side.
    for (auto& [key, handed] : handed_) qm_canvas_picture_drop(handed.id);
}

// A failure is cached as null too, so a missing or broken file is neither read again nor warned
// about every frame.
std::shared_ptr<const Picture> CanvasRenderer::sprite(const std::string& name) {
    auto it = sprites_.find(name);
    if (it != sprites_.end()) return it->second;
    std::string path = assets_dir_.empty() ? name : assets_dir_ + "/" + name;
    DiskFiles disk;
    std::shared_ptr<const Picture> picture;
    std::string why = "cannot read the file";
    if (auto bytes = disk.read_all(path)) {
        auto decoded = decode_png_or_jpeg(*bytes, default_max_picture_pixels);
        if (decoded) picture = *std::move(decoded);
        else why = decoded.error();
    }
    if (!picture) debug_warning(concat("Image: cannot read the picture ", path, ": ", why));
    sprites_[name] = picture;
    return picture;
}

// Entries are keyed by address, which can be reused, so the weak pointer tells whether the entry
// still means the same picture. If id 3 belonged to a freed picture and a new one sits at its
// address, 3 is dropped and the next unused id is handed out. The pixels are sent only when an id
// is made.
int CanvasRenderer::picture_id(const std::shared_ptr<const Picture>& picture) {
    auto it = handed_.find(picture.get());
    if (it != handed_.end() && !it->second.picture.expired()) return it->second.id;
    if (it != handed_.end()) {  // another picture at the address of one let go
        qm_canvas_picture_drop(it->second.id);
        handed_.erase(it);
    }
    int id = next_id_++;
    qm_canvas_picture_add(id, picture->pixels.data(), picture->width, picture->height);
    handed_[picture.get()] = {picture, id};
    return id;
}

// Sprites loaded by name stay held by sprites_, so only pictures supplied from elsewhere can
// expire here.
void CanvasRenderer::drop_unused_pictures() {
    for (auto it = handed_.begin(); it != handed_.end();) {
        if (it->second.picture.expired()) {
            qm_canvas_picture_drop(it->second.id);
            it = handed_.erase(it);
        } else {
            ++it;
        }
    }
}

void CanvasRenderer::draw(World& world, int width, int height) {
    qm_canvas_clear(clear_color.r, clear_color.g, clear_color.b, clear_color.a);
    const bool visible = scene_visible(world);
    Affine cam = camera(width, height);
    if (visible) {
        Painter scene(*this);
        // The top layer is passed along to be left out of this pass, as it is painted separately
        // below.
        paint_scene(scene, *world.scene_root(), cam, {width, height, viewports_of(*world.scene_root()), top_layer_of(world)});
    }
    // The top layer on a canvas of its own above the games' frames, taking the pointer only where it takes
    // clicks (as the desktop's top layer above its web views).
    GameObject* layer = visible ? top_layer_of(world) : nullptr;
    Affine m;
    // The order matters: root_placement fills `m` only once a layer is known to exist, and `m` is
    // used only when all three conditions hold.
    const bool top = layer && root_placement(world, cam, m) && top_layer_has_content(world);
    qm_canvas_layer(1, top ? 1 : 0);
    if (top) {
        Painter painter(*this);
        paint_scene(painter, *layer, m, {width, height, viewports_of(*layer)});
    }
    // Back to the scene's canvas, where the next draw's clear expects to be.
    qm_canvas_layer(0, 0);
    // Edges become sizes: a box from 10, 20 to 110, 60 is sent as 10, 20, 100, 40. The list goes
    // out even when empty, so the page also learns that nothing takes clicks any more.
    std::vector<double> boxes;
    if (top)
        for (const PixelBox& b : top_layer_click_boxes(world, cam, width, height))
            boxes.insert(boxes.end(), {b.left, b.top, b.right - b.left, b.bottom - b.top});
    qm_canvas_hits(boxes.data(), static_cast<int>(boxes.size() / 4));
}

}  // namespace qm
