/*
 * Maps icon names to functions that trace each icon with a Pen, and draws the one asked for.
 * draw_shape sets the transform, the colour and an empty path, then runs the icon between save and
 * restore, so the icon functions work purely in grid coordinates. Icons painted in several steps
 * count on fill and stroke emptying the path, while fill_preserve keeps it for the stroke that
 * follows.
 */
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
// Turns degrees into the radians that arc takes. With y down, angles grow clockwise on screen: 0
// is right, 90 is the bottom and -90 the top.
constexpr double deg = std::numbers::pi / 180;

// Adds an open line to the path and paints nothing. Since it begins with a move, several calls can
// be gathered before one stroke; a filled outline is closed by the caller.
void poly(Pen& p, std::initializer_list<std::pair<double, double>> points) {
    bool first = true;
    for (auto [x, y] : points) {
        if (first)
            p.move_to(x, y);
        else
            p.line_to(x, y);
        first = false;
    }
}

void stroke(Pen& p, double width) {
    p.set_line_width(width);
    p.set_round_caps();
    p.set_round_joins();
    p.stroke();
}

// Traces the four corners clockwise from the top right; the pen joins one arc to the next with a
// straight line, which makes the sides. The radius must not exceed half the shorter side, or the
// arcs would overlap. The new sub-path avoids a line from whatever was traced before.
void rounded(Pen& p, double x, double y, double w, double h, double r) {
    p.new_sub_path();
    p.arc(x + w - r, y + r, r, -90 * deg, 0);
    p.arc(x + w - r, y + h - r, r, 0, 90 * deg);
    p.arc(x + r, y + h - r, r, 90 * deg, 180 * deg);
    p.arc(x + r, y + r, r, 180 * deg, 270 * deg);
    p.close_path();
}

void speaker_body(Pen& p) {
    poly(p, {{3, 9}, {7.5, 9}, {12.5, 4.5}, {12.5, 19.5}, {7.5, 15}, {3, 15}});
    p.close_path();
    p.fill();
}

void check(Pen& p) {
    poly(p, {{5, 12.5}, {10, 17.5}, {19.5, 6.5}});
    stroke(p, 3.2);
}

// Ten points, 36 degrees apart, alternate between the outer and the inner radius, starting
// straight up: the first is (12, 2.3). The two lower tips reach down to about 21.3, less far from
// the centre than the top one, so a centre at 12.8 rather than 12 balances the star on the grid.
void star(Pen& p) {
    for (int i = 0; i < 10; ++i) {
        double r = (i % 2 == 0) ? 10.5 : 4.4;
        double a = (-90 + i * 36) * deg;
        double x = 12 + r * std::cos(a), y = 12.8 + r * std::sin(a);
        if (i == 0)
            p.move_to(x, y);
        else
            p.line_to(x, y);
    }
    p.close_path();
    p.set_round_joins();
    p.set_line_width(1.2);
    // The stroke over the same outline rounds the corners and widens the star by half the line
    // width, 0.6.
    p.fill_preserve();
    p.stroke();
}

void music_note(Pen& p) {
    poly(p, {{8.6, 5.4}, {20, 2.4}, {20, 5.8}, {8.6, 8.8}});
    p.close_path();
    p.fill();
    p.rectangle(8.6, 7, 2, 10.5);   // stems start inside the beam, so they join it cleanly
    p.rectangle(18, 4.5, 2, 10.5);
    p.fill();
    // The scale is in force while the circle is traced and undone before the fill, which leaves an
    // ellipse in the path. Its half width is 2.9 x 1.25 = 3.625, so the left head ends at 10.525,
    // just inside the stem's right side at 10.6.
    for (auto [x, y] : {std::pair{6.9, 17.6}, std::pair{16.3, 15.1}}) {
        p.save();
        p.translate(x, y);
        p.scale(1.25, 1);
        p.arc(0, 0, 2.9, 0, 2 * std::numbers::pi);
        p.restore();
        p.fill();
    }
}

void speaker(Pen& p) {
    speaker_body(p);
    p.arc(12, 12, 4.6, -48 * deg, 48 * deg);
    stroke(p, 2.2);
    p.new_sub_path();
    p.arc(12, 12, 8.6, -52 * deg, 52 * deg);
    stroke(p, 2.2);
}

// Both lines of the cross are gathered into one path and stroked together.
void speaker_muted(Pen& p) {
    speaker_body(p);
    poly(p, {{15.5, 9}, {21.5, 15}});
    poly(p, {{21.5, 9}, {15.5, 15}});
    stroke(p, 2.4);
}

void home(Pen& p) {
    poly(p, {{12, 2.5}, {22.5, 11.5}, {19.5, 11.5}, {19.5, 21}, {14.5, 21}, {14.5, 15}, {9.5, 15}, {9.5, 21},
              {4.5, 21}, {4.5, 11.5}, {1.5, 11.5}});
    p.close_path();
    p.set_round_joins();
    p.set_line_width(1);
    p.fill_preserve();
    p.stroke();
}

void close(Pen& p) {
    poly(p, {{6, 6}, {18, 18}});
    poly(p, {{18, 6}, {6, 18}});
    stroke(p, 3.2);
}

void play(Pen& p) {
    poly(p, {{8, 4.5}, {19.5, 12}, {8, 19.5}});
    p.close_path();
    p.set_round_joins();
    p.set_line_width(2);
    p.fill_preserve();
    p.stroke();
}

void arrow_right(Pen& p) {
    poly(p, {{4, 12}, {19, 12}});
    poly(p, {{13, 6}, {19, 12}, {13, 18}});
    stroke(p, 3);
}

void lock(Pen& p) {
    // From 180 to 360 degrees is the upper half of the circle, y being down. The two short legs go
    // on to y = 11, half a unit into the body that starts at 10.5, so no gap shows.
    p.arc(12, 10.5, 4.6, 180 * deg, 360 * deg);
    p.line_to(16.6, 11);
    p.move_to(7.4, 11);
    p.line_to(7.4, 10.5);
    stroke(p, 2.4);
    p.set_even_odd_fill();
    rounded(p, 4.5, 10.5, 15, 11, 2);
    // Lies inside the body, so the even-odd rule counts it twice and leaves the keyhole open.
    p.arc(12, 15, 1.7, 0, 2 * std::numbers::pi);
    p.close_path();
    p.fill();
}

void film(Pen& p) {
    // The perforations and the middle frame become holes by this rule. They must not overlap one
    // another, as a doubly covered spot would be filled again; here the frame spans y 9 to 15,
    // between rows ending at 7.5 and starting at 16.5.
    p.set_even_odd_fill();
    rounded(p, 2.5, 4, 19, 16, 2);
    for (double x : {4.5, 8.5, 12.5, 16.5}) {
        p.rectangle(x + 0.5, 5.5, 2, 2);
        p.rectangle(x + 0.5, 16.5, 2, 2);
    }
    p.rectangle(4.5, 9, 15, 6);
    p.fill();
}

void download(Pen& p) {
    poly(p, {{12, 3}, {12, 15}});
    poly(p, {{7, 10}, {12, 15}, {17, 10}});
    poly(p, {{4, 16.5}, {4, 20.5}, {20, 20.5}, {20, 16.5}});
    stroke(p, 2.6);
}

void refresh(Pen& p) {
    // Round from the right, down and over to the top, where the head points on the way round.
    p.arc(12, 12.5, 7, 0, 270 * deg);
    stroke(p, 2.6);
    // The arc ends at (12, 5.5), its centre height less the radius. The head's base at x = 11.5 is
    // centred on that height, so it covers the end of the line.
    poly(p, {{16.5, 5.5}, {11.5, 1.8}, {11.5, 9.2}});
    p.close_path();
    p.set_round_joins();
    p.set_line_width(1);
    p.fill_preserve();
    p.stroke();
}

void exit_door(Pen& p) {
    poly(p, {{13, 4}, {5, 4}, {5, 20}, {13, 20}});
    stroke(p, 2.4);
    poly(p, {{10, 12}, {21, 12}});
    poly(p, {{17, 8}, {21, 12}, {17, 16}});
    stroke(p, 2.6);
}

void gear(Pen& p) {
    // Eight teeth round a ring; the hole is left open by the even-odd rule.
    p.set_even_odd_fill();
    for (int i = 0; i < 16; ++i) {
        // Even steps are teeth at radius 10.5, odd ones gaps at 8, each 16 degrees wide about its
        // middle. Step 0 runs from -8 to 8 and step 1 from 14.5 to 30.5; the 6.5 degrees between
        // them form a sloping flank.
        double r = (i % 2 == 0) ? 10.5 : 8;
        double a0 = (i * 22.5 - 8) * deg, a1 = (i * 22.5 + 8) * deg;
        if (i == 0)
            p.move_to(12 + r * std::cos(a0), 12 + r * std::sin(a0));
        else
            p.line_to(12 + r * std::cos(a0), 12 + r * std::sin(a0));
        p.line_to(12 + r * std::cos(a1), 12 + r * std::sin(a1));
    }
    p.close_path();
    p.new_sub_path();
    p.arc(12, 12, 3.6, 0, 360 * deg);
    p.fill();
}

void folder(Pen& p) {
    poly(p, {{3, 6}, {9, 6}, {11, 8.5}, {21, 8.5}, {21, 19}, {3, 19}});
    p.close_path();
    p.fill();
}

void camera(Pen& p) {
    p.set_even_odd_fill();
    rounded(p, 2.5, 7, 19, 13, 2.5);
    // The hump stands on the body's top edge at y = 7 without overlapping it; moved lower, the
    // shared part would turn into a hole.
    poly(p, {{8, 7}, {9.5, 4}, {14.5, 4}, {16, 7}});
    p.close_path();
    p.new_sub_path();
    p.arc(12, 13.5, 3.8, 0, 360 * deg);
    p.fill();
}

void pin(Pen& p) {
    p.set_even_odd_fill();
    p.move_to(12, 22);
    p.curve_to(7, 15.5, 4.5, 12.5, 4.5, 9.5);
    // The half circle runs from (4.5, 9.5) to (19.5, 9.5), exactly where the curves on both sides
    // meet it, so its centre and radius change together with those points.
    p.arc(12, 9.5, 7.5, 180 * deg, 360 * deg);
    p.curve_to(19.5, 12.5, 17, 15.5, 12, 22);
    p.close_path();
    p.new_sub_path();
    p.arc(12, 9.5, 2.8, 0, 360 * deg);
    p.fill();
}

void bell(Pen& p) {
    p.move_to(4, 17.5);
    p.line_to(6, 15);
    p.line_to(6, 10.5);
    p.arc(12, 10.5, 6, 180 * deg, 360 * deg);
    p.line_to(18, 15);
    p.line_to(20, 17.5);
    p.close_path();
    p.fill();
    // From 0 to 180 degrees is the lower half, y being down: the clapper hangs under the rim.
    p.arc(12, 19.5, 2.2, 0, 180 * deg);
    p.fill();
    p.arc(12, 4, 1.4, 0, 360 * deg);
    p.fill();
}

// The table is built at the first call and kept. The transparent std::less lets a string_view be
// looked up without making a string of it.
const std::map<std::string, std::function<void(Pen&)>, std::less<>>& shapes() {
    static const std::map<std::string, std::function<void(Pen&)>, std::less<>> table = {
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

bool draw_shape(Pen& p, std::string_view name, const LocalRect& rect, Color color) {
    auto it = shapes().find(name);
    if (it == shapes().end()) return false;
    double side = std::min(rect.width, rect.height);
    // The name is known, so the answer stays true although there is no room to draw; false is kept
    // for unknown names.
    if (side <= 0) return true;
    p.save();
    // The rectangle is in y-up coordinates: the grid's top-left is the square's upper-left corner.
    p.translate(rect.x + (rect.width - side) / 2, rect.y + (rect.height + side) / 2);
    // The negative y scale turns the y-down grid over. In a 48 x 24 rectangle at the origin the
    // side is 24 and the translation (12, 24), so grid point (0, 0) lands on (12, 24) and (24, 24)
    // on (36, 0).
    p.scale(side / grid, -side / grid);
    p.set_color(color);
    p.new_path();
    it->second(p);
    p.restore();
    return true;
}

}  // namespace qm
