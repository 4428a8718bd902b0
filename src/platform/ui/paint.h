// Painting of the individual widgets, in the object's own coordinates (y up): the caller has set the cairo
// matrix to the object's transform onto the screen.
#pragma once

#include <cairo.h>

#include "platform/core/game_object.h"

namespace qm {

class Image;
class Slider;
class Text;

void rounded_rect_path(cairo_t* cr, const LocalRect& r, double radius);
// `picture` is the image's decoded picture (its own, or its PNG sprite), or null for a shape.
void paint_image(cairo_t* cr, const Image& image, const LocalRect& r, cairo_surface_t* picture);
void paint_slider(cairo_t* cr, const Slider& slider, const LocalRect& r);
void paint_text(cairo_t* cr, const Text& text, const GameObject& object);

}  // namespace qm
