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
    std::string text;
    float font_size = 32;
    Color color;
    TextAlign align = TextAlign::center;
    bool bold = false;
    std::string font = "Sans";
};

}  // namespace qm
