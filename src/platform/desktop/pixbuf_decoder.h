// The desktop's picture decoder: PNG and JPEG through gdk-pixbuf, under the same pixel budget and header
// checks as the headless decoder. Its own file (only gdk-pixbuf, no GTK), so the fuzz build can take it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/image/picture_decoder.h"

namespace qm {

// Refuses bytes that are not a whole PNG or JPEG of at most `max_pixels` that gdk-pixbuf reads.
DecodedPicture decode_picture(const std::vector<std::uint8_t>& bytes,
                              std::uint64_t max_pixels = default_max_icon_pixels);

}  // namespace qm
