// How the hub's own screens fit the device's screen. The scene is drawn for a landscape area of 1600 x 720
// layout units; a screen of another shape shows all of it, as large as it fits, and the rest of the screen is
// the screens' own backgrounds. A screen held upright gets an arrangement of its own, 720 units wide (a
// letterboxed landscape layout would leave most of it empty and every control too small to touch): the
// level screen's parts stacked from the top and the bottom edges, the dialogs narrowed, their buttons
// stacked where a row would not fit.
#pragma once

#include <optional>
#include <vector>

#include "platform/core/game_object.h"
#include "platform/core/math.h"
#include "platform/core/ref.h"

namespace qm {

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

// Sets the root's scale and arranges the screens for a screen. Objects the size of the whole layout (the
// full-screen panels) take the size of the area; upright, the table of placements in screen_layout.cpp
// replaces the scene's own. The scene's placements are kept at the first fit, so that a later one (a phone
// turned the other way) starts again from them.
class ScreenArrangement {
public:
    ScreenFit fit(GameObject& root, double width_px, double height_px);

private:
    struct Kept {
        Ref<GameObject> object;
        Vec3 position;
        std::optional<RectShape> rect;
        bool whole_layout = false;
    };
    std::vector<Kept> kept_;
    bool recorded_ = false;
    void record(GameObject& root);
    static void place_upright(GameObject& root, float half_height);
};

}  // namespace qm
