// The built-in vector icons an Image draws for "shape:NAME", each fitted into the largest square centred in
// the image's rectangle and filled or stroked in the image's colour.
#pragma once

#include <string_view>

#include "platform/core/game_object.h"
#include "platform/core/math.h"
#include "platform/ui/pen.h"

namespace qm {

// False for a name that is not one of ours (nothing is drawn then).
bool draw_shape(Pen& p, std::string_view name, const LocalRect& rect, Color color);
bool is_known_shape(std::string_view name);

}  // namespace qm
