/*
 * Converts between the place of a strip's content and a scroll fraction, on either axis. geometry
 * measures both rectangles afresh for each call, so a resize needs no notice; when it fails, the
 * getters answer 0 and the setters and drags do nothing. The content's local position is the state
 * they share.
 */
#include "platform/ui/scroll_view.h"

#include <algorithm>

#include "platform/core/game_object.h"

namespace qm {

bool ScrollView::geometry(Geometry& g, bool along_x) const {
    GameObject* c = content.get();
    GameObject* v = viewport.get();
    if (!c || !v || !c->rect || !v->rect) return false;
    auto axis = [along_x](Vec2 p) { return static_cast<double>(along_x ? p.x : p.y); };
    double sw = axis(v->rect->size);
    double cw = axis(c->rect->size);
    // With a viewport 100 wide, pivot 0.5, and content 300 wide, pivot 0, the left edge is at -50,
    // left_at_zero is -50 and travel is 200. A fraction of 0.5 then puts the content at x = -150.
    double viewport_left = -axis(v->rect->pivot) * sw;
    g.left_at_zero = viewport_left + axis(c->rect->pivot) * cw;
    g.travel = cw - sw;
    return true;
}

float ScrollView::horizontal_normalized_position() const {
    Geometry g;
    if (!geometry(g) || g.travel <= 0) return 0;
    float x = content->local_position->x;
    // Exact comparison is intended: once the content has moved or the travel has changed, the
    // stored value no longer applies and the fraction is computed.
    if (has_set_ && x == set_x_ && g.travel == set_travel_) return set_n_;
    return static_cast<float>((g.left_at_zero - x) / g.travel);
}

void ScrollView::set_horizontal_normalized_position(float n) {
    Geometry g;
    if (!geometry(g)) return;
    // No travel (content no wider than the viewport): it stays with its left end at the left edge.
    double travel = std::max(g.travel, 0.0);
    float x = static_cast<float>(g.left_at_zero - static_cast<double>(n) * travel);
    content->local_position.set(&Vec3::x, x);
    has_set_ = g.travel > 0;
    set_n_ = n;
    set_x_ = x;
    set_travel_ = g.travel;
}

void ScrollView::drag(float dx_layout_units) {
    Geometry g;
    if (!horizontal || !geometry(g) || g.travel <= 0) return;
    // Read before the content moves, as it widens the limits below: from -0.05 the range is -0.05
    // to 1.
    float before = horizontal_normalized_position();
    double x = content->local_position->x + static_cast<double>(dx_layout_units);
    double n = (g.left_at_zero - x) / g.travel;
    // A strip left beyond an end may come back, but a drag never pushes it further out.
    n = std::clamp(n, std::min(0.0, static_cast<double>(before)), std::max(1.0, static_cast<double>(before)));
    content->local_position.set(&Vec3::x, static_cast<float>(g.left_at_zero - n * g.travel));
}

float ScrollView::vertical_normalized_position() const {
    Geometry g;
    if (!geometry(g, false) || g.travel <= 0) return 0;
    return static_cast<float>((g.left_at_zero - content->local_position->y) / g.travel);
}

void ScrollView::set_vertical_normalized_position(float n) {
    Geometry g;
    if (!geometry(g, false)) return;
    double travel = std::max(g.travel, 0.0);
    content->local_position.set(&Vec3::y, static_cast<float>(g.left_at_zero - std::clamp<double>(n, 0, 1) * travel));
}

void ScrollView::drag_by(float dx_layout_units, float dy_layout_units) {
    if (horizontal) {
        drag(dx_layout_units);
        return;
    }
    Geometry g;
    if (!geometry(g, false) || g.travel <= 0) return;
    double y = content->local_position->y + static_cast<double>(dy_layout_units);
    // The lower bound shows the top end (fraction 1) and the upper bound the bottom end (fraction
    // 0). Content found beyond an end is brought back to it by the first move.
    content->local_position.set(&Vec3::y, static_cast<float>(std::clamp(y, g.left_at_zero - g.travel, g.left_at_zero)));
}

}  // namespace qm
