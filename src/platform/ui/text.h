// A text label. Sizes are layout units, scaled with everything else; with a rectangle the text wraps inside
// it and is centred vertically, without one it is placed around the object's pivot.
#pragma once

#include <string>

#include "platform/core/math.h"
#include "platform/core/types.h"

namespace qm {

enum class TextAlign { left, center, right };

class Text : public ComponentOf<Text> {
public:
    // What it paints with: every change counts as a change of the picture (platform/core/shown.h).
    Shown<std::string> text;
    Shown<float> font_size = 32.0f;
    Shown<Color> color;
    Shown<TextAlign> align = TextAlign::center;
    Shown<bool> bold = false;
    Shown<std::string> font = std::string("Sans");
};

}  // namespace qm
