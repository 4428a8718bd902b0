// Picture files made in memory for the image tests: PNGs written by cairo, JPEGs by libjpeg.
#pragma once

#include <cairo.h>

#include <cstdint>
#include <string>

namespace qm::test {

// The PNG file of a cairo surface.
std::string png_bytes(cairo_surface_t* surface);
// A w x h PNG of one colour (straight RGBA). With `alpha` false it has no alpha channel.
std::string solid_png(int w, int h, std::uint32_t rgba, bool alpha = true);
// A w x h JPEG of one colour (RGB, high quality, so the decoded colour is within a step or two).
std::string solid_jpeg(int w, int h, std::uint8_t r, std::uint8_t g, std::uint8_t b);

}  // namespace qm::test
