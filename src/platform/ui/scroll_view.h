// A scrolling strip: `content` (a child of `viewport`) moves inside the viewport's rectangle, which clips
// it. The normalized horizontal position maps 0 to the content's left end and 1 to its right end; a strip
// that is not horizontal scrolls vertically, 0 showing the content's bottom end and 1 its top end.
#pragma once

#include "platform/core/ref.h"
#include "platform/core/types.h"

namespace qm {

class ScrollView : public ComponentOf<ScrollView> {
public:
    Ref<GameObject> content;
    Ref<GameObject> viewport;
    bool horizontal = true;

    // Read from where the content is now; outside 0..1 when the content sits beyond an end.
    float horizontal_normalized_position() const;
    // Moves the content at once; not clamped (the level screen asks for -0.05 on purpose).
    void set_horizontal_normalized_position(float n);
    // A pointer drag of dx layout units (viewport coordinates); it stops at the ends.
    void drag(float dx_layout_units);

    float vertical_normalized_position() const;  // 0 while the content is no taller than the viewport
    void set_vertical_normalized_position(float n);  // clamped to 0..1
    // A pointer move of dx, dy layout units (viewport coordinates, y up) along the strip's own axis; it
    // stops at the ends.
    void drag_by(float dx_layout_units, float dy_layout_units);

private:
    struct Geometry {
        double left_at_zero;  // content x that puts its left end on the viewport's left edge
        double travel;        // content width minus viewport width
    };
    // Along y (not `along_x`), `left_at_zero` is the content y that puts its bottom end on the viewport's
    // bottom edge.
    bool geometry(Geometry& g, bool along_x = true) const;

    // The value last set and the content x it produced: read back unchanged while the content stays
    // there, so that a set value comes back exactly rather than off by a rounding step.
    float set_n_ = 0;
    float set_x_ = 0;
    double set_travel_ = 0;
    bool has_set_ = false;
};

}  // namespace qm
