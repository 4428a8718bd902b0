// 2D placement of user-interface objects: an object's world transform (its parents' transforms times its own
// translate, z-rotation and scale) and the camera that maps the world onto a screen of pixels.
#pragma once

#include "platform/core/game_object.h"
#include "platform/core/math.h"

namespace qm {

// x' = xx x + xy y + x0,  y' = yx x + yy y + y0
struct Affine {
    double xx = 1, yx = 0, xy = 0, yy = 1, x0 = 0, y0 = 0;

    static Affine translation(double x, double y) { return {1, 0, 0, 1, x, y}; }
    static Affine scaling(double sx, double sy) { return {sx, 0, 0, sy, 0, 0}; }
    static Affine rotation_degrees(double degrees);

    Vec2 apply(Vec2 p) const {
        return {static_cast<float>(xx * p.x + xy * p.y + x0), static_cast<float>(yx * p.x + yy * p.y + y0)};
    }
    void apply(double& x, double& y) const {
        double nx = xx * x + xy * y + x0;
        y = yx * x + yy * y + y0;
        x = nx;
    }
    double determinant() const { return xx * yy - xy * yx; }
    // Degenerate transforms (a zero scale) draw nothing and take no input.
    bool invertible() const;
    Affine inverse() const;  // only for invertible transforms

    // (a * b) applies b first, then a.
    friend Affine operator*(const Affine& a, const Affine& b);
};

// The object's own transform inside its parent: translate(position) * rotate(z) * scale(x, y). A zero z
// scale is normal for 2D and is ignored.
Affine local_transform(const GameObject& object);
// From the object's own coordinates to world units.
Affine world_transform(const GameObject& object);

// The camera shows a fixed height of world units, centred on the world origin, y up.
inline constexpr double camera_world_height = 7.2;
Affine camera_transform(int width_px, int height_px);

// An axis-aligned rectangle in pixels (y down), for clipping and hit tests.
struct PixelBox {
    double left = 0, top = 0, right = 0, bottom = 0;
    bool contains(double x, double y) const { return x >= left && x < right && y >= top && y < bottom; }
    bool empty() const { return right <= left || bottom <= top; }
    bool operator==(const PixelBox&) const = default;
    PixelBox intersect(const PixelBox& o) const;
};

// The bounding box of a local rectangle after a transform.
PixelBox bounds_of(const LocalRect& rect, const Affine& to_pixels);

}  // namespace qm
