// The one walk that paints a scene, for every renderer: which objects are drawn and where (scene_walk's
// placement), in what order, what each widget draws (an image's picture, built-in shape or colour and its
// border; a slider; a text), the clip of scroll views and the opacity of an object with all it holds. A
// renderer gives the surface below: a few primitives over its own drawing API (cairo, a canvas).
#pragma once

#include <map>

#include "platform/core/game_object.h"
#include "platform/core/math.h"
#include "platform/ui/pen.h"
#include "platform/ui/transform.h"

namespace qm {

class Image;
class ScrollView;
class Text;

class PaintSurface {
public:
    virtual ~PaintSurface() = default;
    // An object's drawing starts: what follows is in its own coordinates (y up), `to_screen` onto pixels.
    // With `layer`, what the object and its children draw is one layer, composited at `opacity` by
    // end_object (so overlapping children do not show through each other).
    virtual void begin_object(const Affine& to_screen, bool layer) = 0;
    virtual void end_object(bool layer, float opacity) = 0;
    // What the object's children draw is clipped to `r` until end_object.
    virtual void clip(const LocalRect& r) = 0;
    virtual void fill_rounded(const LocalRect& r, double radius, Color color) = 0;
    virtual void stroke_rounded(const LocalRect& r, double radius, Color color, double line_width) = 0;
    // Paints the image's picture (its own, else its PNG sprite) over `r`, clipped to the image's rounded
    // corners, at the alpha of the image's colour; false when the image has no picture to show.
    virtual bool paint_picture(const Image& image, const LocalRect& r) = 0;
    // The text in the object's rectangle (wrapped to it), or centred on its origin when it has none.
    virtual void paint_text(const Text& text, const GameObject& object) = 0;
    // The built-in shapes' pen over this surface.
    virtual Pen& pen() = 0;
};

struct ScenePaint {
    int width = 0, height = 0;                             // the drawing's size in pixels
    std::map<const GameObject*, ScrollView*> viewports;    // scroll views' viewports, which clip what they hold
    const GameObject* skip = nullptr;                      // an object left out with all it holds (the top layer)
};

// Paints `root` and what it holds, `to_screen` being the transform of root's parent onto pixels.
void paint_scene(PaintSurface& surface, GameObject& root, const Affine& to_screen, const ScenePaint& paint);

}  // namespace qm
