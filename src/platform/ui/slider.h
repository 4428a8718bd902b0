// A progress bar filling its rectangle from the left by `value` (0 to 1).
#pragma once

#include "platform/core/math.h"
#include "platform/core/types.h"

namespace qm {

class Slider : public ComponentOf<Slider> {
public:
    // What it paints with: every change counts as a change of the picture (platform/core/shown.h).
    Shown<float> value = 0.0f;
    Shown<Color> background{Color{0.1f, 0.16f, 0.24f, 1}};
    Shown<Color> fill{Color{0.18f, 0.77f, 0.71f, 1}};
};

}  // namespace qm
