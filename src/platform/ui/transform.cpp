/*
 * Builds and combines the matrices that take a point from an object's own coordinates through its
 * parents to world units, and from there to pixels. Products apply the right-hand factor first, so
 * parents and the camera go on the left. The camera turns y over, which is why boxes in pixels
 * have their top at the smaller y.
 */
#include "platform/ui/transform.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace qm {

Affine Affine::rotation_degrees(double degrees) {
    double r = degrees * std::numbers::pi / 180.0;
    double c = std::cos(r), s = std::sin(r);
    // The order is xx, yx, xy, yy. For 90 degrees this is 0, 1, -1, 0, which takes (1, 0) to (0,
    // 1): counter-clockwise with y up.
    return {c, s, -s, c, 0, 0};
}

bool Affine::invertible() const {
    double d = determinant();
    // Also refuses NaN and infinity, which a comparison with the threshold alone would not do for
    // infinity.
    return std::isfinite(d) && std::abs(d) > 1e-18;
}

Affine Affine::inverse() const {
    double d = determinant();
    Affine r{yy / d, -yx / d, -xy / d, xx / d, 0, 0};
    // Uses the inverted 2 x 2 part computed above, so that the original offset maps back to the
    // origin.
    r.x0 = -(r.xx * x0 + r.xy * y0);
    r.y0 = -(r.yx * x0 + r.yy * y0);
    return r;
}

Affine operator*(const Affine& a, const Affine& b) {
    return {a.xx * b.xx + a.xy * b.yx, a.yx * b.xx + a.yy * b.yx, a.xx * b.xy + a.xy * b.yy,
            a.yx * b.xy + a.yy * b.yy, a.xx * b.x0 + a.xy * b.y0 + a.x0, a.yx * b.x0 + a.yy * b.y0 + a.y0};
}

Affine local_transform(const GameObject& object) {
    Affine t = Affine::translation(object.local_position->x, object.local_position->y);
    if (object.local_rotation->z != 0) t = t * Affine::rotation_degrees(object.local_rotation->z);
    return t * Affine::scaling(object.local_scale->x, object.local_scale->y);
}

Affine world_transform(const GameObject& object) {
    Affine t = local_transform(object);
    // Each parent goes on the left, from the nearest up to the root.
    for (const GameObject* p = object.parent(); p; p = p->parent()) t = local_transform(*p) * t;
    return t;
}

Affine camera_transform(int width_px, int height_px) {
    // On 1280 x 720 pixels k is 100, so world point (1, 1) lands on pixel (740, 260).
    double k = height_px / camera_world_height;
    return {k, 0, 0, -k, width_px * 0.5, height_px * 0.5};
}

PixelBox PixelBox::intersect(const PixelBox& o) const {
    // Boxes that do not meet give a right edge left of the left one, or a bottom above the top;
    // empty reports both.
    return {std::max(left, o.left), std::max(top, o.top), std::min(right, o.right), std::min(bottom, o.bottom)};
}

PixelBox bounds_of(const LocalRect& rect, const Affine& to_pixels) {
    double xs[4] = {rect.x, rect.x + rect.width, rect.x, rect.x + rect.width};
    double ys[4] = {rect.y, rect.y, rect.y + rect.height, rect.y + rect.height};
    PixelBox box{INFINITY, INFINITY, -INFINITY, -INFINITY};
    // All four corners are needed, as a rotation or the camera's flip can make any of them the
    // outermost.
    for (int i = 0; i < 4; ++i) {
        to_pixels.apply(xs[i], ys[i]);
        box.left = std::min(box.left, xs[i]);
        box.right = std::max(box.right, xs[i]);
        box.top = std::min(box.top, ys[i]);
        box.bottom = std::max(box.bottom, ys[i]);
    }
    return box;
}

}  // namespace qm
