// How the hub's own screens fit the device's screen. The scene is drawn for a landscape area of 1600 x 720
// layout units; a screen of another shape shows all of it, as large as it fits, and the rest of the screen is
// the screens' own backgrounds. A screen held upright gets an arrangement of its own, 720 units wide (a
// letterboxed landscape layout would leave most of it empty and every control too small to touch): the
// level screen's parts stacked from the top and the bottom edges, the dialogs narrowed, their buttons
// stacked where a row would not fit.
#pragma once

#include "platform/core/math.h"

namespace qm {

class GameObject;

struct ScreenFit {
    bool upright = false;
    double pixels_per_unit = 1;
    float root_scale = 0.01f;  // the scene root's x and y scale, for the camera's 7.2 world units of height
    Vec2 area{1600, 720};      // the layout units the whole screen shows (at least the arrangement's own)
};

// The landscape layout's own size, and the upright arrangement's (its width, and the height it is drawn
// for at the least: a squarer screen held upright shows it smaller, with bands at the sides).
inline constexpr float layout_width = 1600, layout_height = 720;
inline constexpr float upright_width = 720, upright_min_height = 1280;

ScreenFit fit_screen(double width_px, double height_px);

// Sets the root's scale and arranges the screens for the fit. Objects the size of the whole layout (the
// full-screen panels) take the size of the area; upright, the table of placements in screen_layout.cpp
// replaces the landscape ones. Meant for a freshly loaded scene.
void lay_out_screens(GameObject& root, const ScreenFit& fit);

}  // namespace qm
