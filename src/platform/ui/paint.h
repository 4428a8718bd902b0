// The cairo primitives of the desktop's scene painting, in the object's own coordinates (y up): the caller
// has set the cairo matrix to the object's transform onto the screen. Each leaves the context as it found it.
#pragma once

#include <cairo.h>

#include "platform/core/game_object.h"
#include "platform/ui/pen.h"

namespace qm {

class Image;
class Text;

// The built-in icons' pen over a cairo context.
class CairoPen : public Pen {
public:
    explicit CairoPen(cairo_t* cr) : cr_(cr) {}
    void save() override { cairo_save(cr_); }
    void restore() override { cairo_restore(cr_); }
    void translate(double x, double y) override { cairo_translate(cr_, x, y); }
    void scale(double x, double y) override { cairo_scale(cr_, x, y); }
    void set_color(Color c) override { cairo_set_source_rgba(cr_, c.r, c.g, c.b, c.a); }
    void new_path() override { cairo_new_path(cr_); }
    void new_sub_path() override { cairo_new_sub_path(cr_); }
    void move_to(double x, double y) override { cairo_move_to(cr_, x, y); }
    void line_to(double x, double y) override { cairo_line_to(cr_, x, y); }
    void curve_to(double x1, double y1, double x2, double y2, double x3, double y3) override {
        cairo_curve_to(cr_, x1, y1, x2, y2, x3, y3);
    }
    void arc(double cx, double cy, double r, double from, double to) override { cairo_arc(cr_, cx, cy, r, from, to); }
    void rectangle(double x, double y, double w, double h) override { cairo_rectangle(cr_, x, y, w, h); }
    void close_path() override { cairo_close_path(cr_); }
    void set_line_width(double width) override { cairo_set_line_width(cr_, width); }
    void set_round_caps() override { cairo_set_line_cap(cr_, CAIRO_LINE_CAP_ROUND); }
    void set_round_joins() override { cairo_set_line_join(cr_, CAIRO_LINE_JOIN_ROUND); }
    void set_even_odd_fill() override { cairo_set_fill_rule(cr_, CAIRO_FILL_RULE_EVEN_ODD); }
    void fill() override { cairo_fill(cr_); }
    void fill_preserve() override { cairo_fill_preserve(cr_); }
    void stroke() override { cairo_stroke(cr_); }

private:
    cairo_t* cr_;
};

void rounded_rect_path(cairo_t* cr, const LocalRect& r, double radius);
// `picture` is the image's decoded picture (its own, or its PNG sprite).
void paint_picture(cairo_t* cr, const Image& image, const LocalRect& r, cairo_surface_t* picture);
// Filled, or stroked with `line_width` when that is positive.
void paint_rounded(cairo_t* cr, const LocalRect& r, double radius, Color color, double line_width = 0);
void paint_text(cairo_t* cr, const Text& text, const GameObject& object);

}  // namespace qm
