/*
 * Draws rounded shapes, pictures and text with cairo in an object's own coordinates, where y
 * points up. Pictures and text run downwards, so their painters flip the y axis inside a save and
 * restore pair and leave the caller's transform as it was. Painting and measuring text share one
 * layout builder, which makes a measured height agree with what is later drawn at the same width.
 * Each caller of that builder releases the layout it gets.
 */
#include "platform/ui/paint.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>

#include <pango/pangocairo.h>

#include "platform/core/log.h"
#include "platform/ui/image.h"
#include "platform/ui/renderer.h"
#include "platform/ui/text.h"
#include "platform/ui/text_metrics.h"

namespace qm {
namespace {

void set_color(cairo_t* cr, Color c, double alpha_factor = 1) {
    cairo_set_source_rgba(cr, c.r, c.g, c.b, c.a * alpha_factor);
}

}  // namespace

void rounded_rect_path(cairo_t* cr, const LocalRect& r, double radius) {
    // Limited to half the shorter side so that opposite corners cannot overlap: a 100 by 20
    // rectangle asked for radius 30 gets 10.
    radius = std::clamp(radius, 0.0, std::min<double>(r.width, r.height) / 2);
    cairo_new_path(cr);
    if (radius <= 0) {
        cairo_rectangle(cr, r.x, r.y, r.width, r.height);
        return;
    }
    constexpr double q = std::numbers::pi / 2;
    double x0 = r.x, y0 = r.y, x1 = r.x + r.width, y1 = r.y + r.height;
    cairo_new_sub_path(cr);
    // Each arc is joined to the end of the one before by a straight line, which draws the sides;
    // closing the path adds the last. The angles must keep rising from corner to corner for the
    // outline to go round once.
    cairo_arc(cr, x1 - radius, y0 + radius, radius, -q, 0);
    cairo_arc(cr, x1 - radius, y1 - radius, radius, 0, q);
    cairo_arc(cr, x0 + radius, y1 - radius, radius, q, 2 * q);
    cairo_arc(cr, x0 + radius, y0 + radius, radius, 2 * q, 3 * q);
    cairo_close_path(cr);
}

void paint_picture(cairo_t* cr, const Image& image, const LocalRect& r, cairo_surface_t* picture) {
    const int pw = cairo_image_surface_get_width(picture), ph = cairo_image_surface_get_height(picture);
    // Also keeps the divisions by the picture's width and height below from dividing by zero.
    if (pw <= 0 || ph <= 0 || image.color->a <= 0) return;
    cairo_save(cr);
    // Clipped before the scaling below, so the corner radius is in layout units and is not
    // stretched with the picture.
    rounded_rect_path(cr, r, image.corner_radius);
    cairo_clip(cr);
    // Pictures are stored top row first; the object's y axis points up.
    cairo_translate(cr, r.x, r.y + r.height);
    // A 64 by 64 picture in a 128 by 32 rectangle is scaled by 2 and -0.5: it fills the rectangle
    // without keeping its proportions.
    cairo_scale(cr, r.width / pw, -r.height / ph);
    cairo_set_source_surface(cr, picture, 0, 0);
    cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
    // Edges repeat their own pixels rather than fading into transparency when scaled up.
    cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_PAD);
    // Only the alpha of the image's colour counts here; red, green and blue do not tint the
    // picture.
    cairo_paint_with_alpha(cr, image.color->a);
    cairo_restore(cr);
}

void paint_rounded(cairo_t* cr, const LocalRect& r, double radius, Color color, double line_width) {
    cairo_save(cr);
    rounded_rect_path(cr, r, radius);
    set_color(cr, color);
    if (line_width > 0) {
        // Cairo centres a stroke on its path, so half of the line's width falls outside the
        // rectangle.
        cairo_set_line_width(cr, line_width);
        cairo_stroke(cr);
    } else {
        cairo_fill(cr);
    }
    cairo_restore(cr);
}

namespace {

// The text's pango layout, wrapped to `box_width` layout units when that is positive.
PangoLayout* text_layout(cairo_t* cr, const Text& text, double box_width) {
    PangoLayout* layout = pango_cairo_create_layout(cr);
    // Unhinted metrics keep a text's layout the same at every scale, so a label wraps alike on any screen.
    cairo_font_options_t* options = cairo_font_options_create();
    cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
    cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
    cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
    pango_cairo_context_set_font_options(pango_layout_get_context(layout), options);
    cairo_font_options_destroy(options);
    // The layout must be told that its context's font options changed, or it may go on using what
    // it computed before.
    pango_layout_context_changed(layout);

    PangoFontDescription* font = pango_font_description_new();
    pango_font_description_set_family(font, text.font->empty() ? "Sans" : text.font->c_str());
    pango_font_description_set_weight(font, text.bold ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
    // An absolute size is in pango units of the drawing space, free of any screen resolution: 32
    // becomes 32 * 1024.
    pango_font_description_set_absolute_size(font, text.font_size * PANGO_SCALE);
    pango_layout_set_font_description(layout, font);
    pango_font_description_free(font);
    // The length is in bytes, not characters, so UTF-8 text is passed whole.
    pango_layout_set_text(layout, text.text->c_str(), static_cast<int>(text.text->size()));
    PangoAlignment alignment = text.align == TextAlign::left    ? PANGO_ALIGN_LEFT
                               : text.align == TextAlign::right ? PANGO_ALIGN_RIGHT
                                                                : PANGO_ALIGN_CENTER;
    pango_layout_set_alignment(layout, alignment);
    if (box_width > 0) {
        pango_layout_set_width(layout, static_cast<int>(box_width * PANGO_SCALE));
        // Breaks between words where possible, and inside a word only when it is too long for a
        // line.
        pango_layout_set_wrap(layout, PANGO_WRAP_WORD_CHAR);
    }
    // The caller owns the layout and must unref it.
    return layout;
}

}  // namespace

void paint_text(cairo_t* cr, const Text& text, const GameObject& object) {
    if (text.text->empty() || text.color->a <= 0 || text.font_size <= 0) return;
    LocalRect r = object.local_rect();
    // Without a rectangle of positive width there is nothing to wrap to, and the text is placed
    // about the object's origin instead.
    bool boxed = object.rect && r.width > 0;
    PangoLayout* layout = text_layout(cr, text, boxed ? r.width : 0);
    PangoRectangle ink, logical;
    pango_layout_get_extents(layout, &ink, &logical);
    double h = static_cast<double>(logical.height) / PANGO_SCALE;
    double w = static_cast<double>(logical.width) / PANGO_SCALE;

    cairo_save(cr);
    if (boxed) {
        cairo_translate(cr, r.x, r.y + r.height);
        cairo_scale(cr, 1, -1);
        // Text taller than its box gets a negative shift and spills equally at both ends: 60 high
        // in a box of 40 starts 10 above the top.
        cairo_translate(cr, 0, (r.height - h) / 2);
    } else {
        cairo_scale(cr, 1, -1);
        double x = text.align == TextAlign::left ? 0 : text.align == TextAlign::right ? -w : -w / 2;
        // Subtracting the logical x puts the text's left edge at x itself; right-aligned text 80
        // wide runs from -80 to the origin.
        cairo_translate(cr, x - static_cast<double>(logical.x) / PANGO_SCALE, -h / 2);
    }
    set_color(cr, text.color);
    // Needed after the transforms above, so that pango lays out for the context's current matrix.
    pango_cairo_update_layout(cr, layout);
    pango_cairo_show_layout(cr, layout);
    cairo_restore(cr);
    g_object_unref(layout);
}

// A `width` of zero or less measures the text unwrapped, broken only at its own line breaks.
double text_height(const Text& text, double width) {
    if (text.text->empty() || text.font_size <= 0) return 0;
    // Unhinted metrics do not depend on the scale, so a scratch surface measures what any screen shows.
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1, 1);
    cairo_t* cr = cairo_create(surface);
    PangoLayout* layout = text_layout(cr, text, width);
    PangoRectangle ink, logical;
    pango_layout_get_extents(layout, &ink, &logical);
    g_object_unref(layout);
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
    return static_cast<double>(logical.height) / PANGO_SCALE;
}

// Drops this thread's default font map; pango makes a new one when it is next needed.
void release_text_caches() { pango_cairo_font_map_set_default(nullptr); }

}  // namespace qm
