#include "platform/ui/shapes.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <numbers>
#include <string>

namespace qm {
namespace {

// Icons are drawn on a 24 x 24 grid, y down, like most icon sets, then fitted to the image.
constexpr double grid = 24;
constexpr double deg = std::numbers::pi / 180;

void poly(cairo_t* cr, std::initializer_list<std::pair<double, double>> points) {
    bool first = true;
    for (auto [x, y] : points) {
        if (first)
            cairo_move_to(cr, x, y);
        else
            cairo_line_to(cr, x, y);
        first = false;
    }
}

void stroke(cairo_t* cr, double width) {
    cairo_set_line_width(cr, width);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    cairo_stroke(cr);
}

void rounded(cairo_t* cr, double x, double y, double w, double h, double r) {
    cairo_new_sub_path(cr);
    cairo_arc(cr, x + w - r, y + r, r, -90 * deg, 0);
    cairo_arc(cr, x + w - r, y + h - r, r, 0, 90 * deg);
    cairo_arc(cr, x + r, y + h - r, r, 90 * deg, 180 * deg);
    cairo_arc(cr, x + r, y + r, r, 180 * deg, 270 * deg);
    cairo_close_path(cr);
}

void speaker_body(cairo_t* cr) {
    poly(cr, {{3, 9}, {7.5, 9}, {12.5, 4.5}, {12.5, 19.5}, {7.5, 15}, {3, 15}});
    cairo_close_path(cr);
    cairo_fill(cr);
}

void check(cairo_t* cr) {
    poly(cr, {{5, 12.5}, {10, 17.5}, {19.5, 6.5}});
    stroke(cr, 3.2);
}

void star(cairo_t* cr) {
    for (int i = 0; i < 10; ++i) {
        double r = (i % 2 == 0) ? 10.5 : 4.4;
        double a = (-90 + i * 36) * deg;
        double x = 12 + r * std::cos(a), y = 12.8 + r * std::sin(a);
        if (i == 0)
            cairo_move_to(cr, x, y);
        else
            cairo_line_to(cr, x, y);
    }
    cairo_close_path(cr);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    cairo_set_line_width(cr, 1.2);
    cairo_fill_preserve(cr);
    cairo_stroke(cr);
}

void music_note(cairo_t* cr) {
    poly(cr, {{8.6, 5.4}, {20, 2.4}, {20, 5.8}, {8.6, 8.8}});
    cairo_close_path(cr);
    cairo_fill(cr);
    cairo_rectangle(cr, 8.6, 7, 2, 10.5);   // stems start inside the beam, so they join it cleanly
    cairo_rectangle(cr, 18, 4.5, 2, 10.5);
    cairo_fill(cr);
    for (auto [x, y] : {std::pair{6.9, 17.6}, std::pair{16.3, 15.1}}) {
        cairo_save(cr);
        cairo_translate(cr, x, y);
        cairo_scale(cr, 1.25, 1);
        cairo_arc(cr, 0, 0, 2.9, 0, 2 * std::numbers::pi);
        cairo_restore(cr);
        cairo_fill(cr);
    }
}

void speaker(cairo_t* cr) {
    speaker_body(cr);
    cairo_arc(cr, 12, 12, 4.6, -48 * deg, 48 * deg);
    stroke(cr, 2.2);
    cairo_new_sub_path(cr);
    cairo_arc(cr, 12, 12, 8.6, -52 * deg, 52 * deg);
    stroke(cr, 2.2);
}

void speaker_muted(cairo_t* cr) {
    speaker_body(cr);
    poly(cr, {{15.5, 9}, {21.5, 15}});
    poly(cr, {{21.5, 9}, {15.5, 15}});
    stroke(cr, 2.4);
}

void home(cairo_t* cr) {
    poly(cr, {{12, 2.5}, {22.5, 11.5}, {19.5, 11.5}, {19.5, 21}, {14.5, 21}, {14.5, 15}, {9.5, 15}, {9.5, 21},
              {4.5, 21}, {4.5, 11.5}, {1.5, 11.5}});
    cairo_close_path(cr);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    cairo_set_line_width(cr, 1);
    cairo_fill_preserve(cr);
    cairo_stroke(cr);
}

void close(cairo_t* cr) {
    poly(cr, {{6, 6}, {18, 18}});
    poly(cr, {{18, 6}, {6, 18}});
    stroke(cr, 3.2);
}

void play(cairo_t* cr) {
    poly(cr, {{8, 4.5}, {19.5, 12}, {8, 19.5}});
    cairo_close_path(cr);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    cairo_set_line_width(cr, 2);
    cairo_fill_preserve(cr);
    cairo_stroke(cr);
}

void arrow_right(cairo_t* cr) {
    poly(cr, {{4, 12}, {19, 12}});
    poly(cr, {{13, 6}, {19, 12}, {13, 18}});
    stroke(cr, 3);
}

void lock(cairo_t* cr) {
    cairo_arc(cr, 12, 10.5, 4.6, 180 * deg, 360 * deg);
    cairo_line_to(cr, 16.6, 11);
    cairo_move_to(cr, 7.4, 11);
    cairo_line_to(cr, 7.4, 10.5);
    stroke(cr, 2.4);
    cairo_set_fill_rule(cr, CAIRO_FILL_RULE_EVEN_ODD);
    rounded(cr, 4.5, 10.5, 15, 11, 2);
    cairo_arc(cr, 12, 15, 1.7, 0, 2 * std::numbers::pi);
    cairo_close_path(cr);
    cairo_fill(cr);
}

void film(cairo_t* cr) {
    cairo_set_fill_rule(cr, CAIRO_FILL_RULE_EVEN_ODD);
    rounded(cr, 2.5, 4, 19, 16, 2);
    for (double x : {4.5, 8.5, 12.5, 16.5}) {
        cairo_rectangle(cr, x + 0.5, 5.5, 2, 2);
        cairo_rectangle(cr, x + 0.5, 16.5, 2, 2);
    }
    cairo_rectangle(cr, 4.5, 9, 15, 6);
    cairo_fill(cr);
}

void download(cairo_t* cr) {
    poly(cr, {{12, 3}, {12, 15}});
    poly(cr, {{7, 10}, {12, 15}, {17, 10}});
    poly(cr, {{4, 16.5}, {4, 20.5}, {20, 20.5}, {20, 16.5}});
    stroke(cr, 2.6);
}

void refresh(cairo_t* cr) {
    // Round from the right, down and over to the top, where the head points on the way round.
    cairo_arc(cr, 12, 12.5, 7, 0, 270 * deg);
    stroke(cr, 2.6);
    poly(cr, {{16.5, 5.5}, {11.5, 1.8}, {11.5, 9.2}});
    cairo_close_path(cr);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    cairo_set_line_width(cr, 1);
    cairo_fill_preserve(cr);
    cairo_stroke(cr);
}

void exit_door(cairo_t* cr) {
    poly(cr, {{13, 4}, {5, 4}, {5, 20}, {13, 20}});
    stroke(cr, 2.4);
    poly(cr, {{10, 12}, {21, 12}});
    poly(cr, {{17, 8}, {21, 12}, {17, 16}});
    stroke(cr, 2.6);
}

void gear(cairo_t* cr) {
    // Eight teeth round a ring; the hole is left open by the even-odd rule.
    cairo_set_fill_rule(cr, CAIRO_FILL_RULE_EVEN_ODD);
    for (int i = 0; i < 16; ++i) {
        double r = (i % 2 == 0) ? 10.5 : 8;
        double a0 = (i * 22.5 - 8) * deg, a1 = (i * 22.5 + 8) * deg;
        if (i == 0)
            cairo_move_to(cr, 12 + r * std::cos(a0), 12 + r * std::sin(a0));
        else
            cairo_line_to(cr, 12 + r * std::cos(a0), 12 + r * std::sin(a0));
        cairo_line_to(cr, 12 + r * std::cos(a1), 12 + r * std::sin(a1));
    }
    cairo_close_path(cr);
    cairo_new_sub_path(cr);
    cairo_arc(cr, 12, 12, 3.6, 0, 360 * deg);
    cairo_fill(cr);
}

void folder(cairo_t* cr) {
    poly(cr, {{3, 6}, {9, 6}, {11, 8.5}, {21, 8.5}, {21, 19}, {3, 19}});
    cairo_close_path(cr);
    cairo_fill(cr);
}

void camera(cairo_t* cr) {
    cairo_set_fill_rule(cr, CAIRO_FILL_RULE_EVEN_ODD);
    rounded(cr, 2.5, 7, 19, 13, 2.5);
    poly(cr, {{8, 7}, {9.5, 4}, {14.5, 4}, {16, 7}});
    cairo_close_path(cr);
    cairo_new_sub_path(cr);
    cairo_arc(cr, 12, 13.5, 3.8, 0, 360 * deg);
    cairo_fill(cr);
}

void pin(cairo_t* cr) {
    cairo_set_fill_rule(cr, CAIRO_FILL_RULE_EVEN_ODD);
    cairo_move_to(cr, 12, 22);
    cairo_curve_to(cr, 7, 15.5, 4.5, 12.5, 4.5, 9.5);
    cairo_arc(cr, 12, 9.5, 7.5, 180 * deg, 360 * deg);
    cairo_curve_to(cr, 19.5, 12.5, 17, 15.5, 12, 22);
    cairo_close_path(cr);
    cairo_new_sub_path(cr);
    cairo_arc(cr, 12, 9.5, 2.8, 0, 360 * deg);
    cairo_fill(cr);
}

void bell(cairo_t* cr) {
    cairo_move_to(cr, 4, 17.5);
    cairo_line_to(cr, 6, 15);
    cairo_line_to(cr, 6, 10.5);
    cairo_arc(cr, 12, 10.5, 6, 180 * deg, 360 * deg);
    cairo_line_to(cr, 18, 15);
    cairo_line_to(cr, 20, 17.5);
    cairo_close_path(cr);
    cairo_fill(cr);
    cairo_arc(cr, 12, 19.5, 2.2, 0, 180 * deg);
    cairo_fill(cr);
    cairo_arc(cr, 12, 4, 1.4, 0, 360 * deg);
    cairo_fill(cr);
}

const std::map<std::string, std::function<void(cairo_t*)>, std::less<>>& shapes() {
    static const std::map<std::string, std::function<void(cairo_t*)>, std::less<>> table = {
        {"check", check},       {"star", star},           {"music-note", music_note},
        {"speaker", speaker},   {"speaker-muted", speaker_muted}, {"home", home},
        {"close", close},       {"play", play},           {"arrow-right", arrow_right},
        {"lock", lock},         {"film", film},           {"download", download},
        {"refresh", refresh},   {"exit", exit_door},
        {"gear", gear},         {"folder", folder},       {"camera", camera},
        {"pin", pin},           {"bell", bell},
    };
    return table;
}

}  // namespace

bool is_known_shape(std::string_view name) { return shapes().count(name) > 0; }

bool draw_shape(cairo_t* cr, std::string_view name, const LocalRect& rect, Color color) {
    auto it = shapes().find(name);
    if (it == shapes().end()) return false;
    double side = std::min(rect.width, rect.height);
    if (side <= 0) return true;
    cairo_save(cr);
    // The rectangle is in y-up coordinates: the grid's top-left is the square's upper-left corner.
    cairo_translate(cr, rect.x + (rect.width - side) / 2, rect.y + (rect.height + side) / 2);
    cairo_scale(cr, side / grid, -side / grid);
    cairo_set_source_rgba(cr, color.r, color.g, color.b, color.a);
    cairo_new_path(cr);
    it->second(cr);
    cairo_restore(cr);
    return true;
}

}  // namespace qm
