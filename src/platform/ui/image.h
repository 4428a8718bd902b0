// A coloured shape, a built-in vector icon ("shape:NAME") or a picture (a PNG of the assets folder, or one
// decoded at run time and handed over by code, such as a downloaded icon).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/core/math.h"
#include "platform/core/types.h"

namespace qm {

// Decoded pixels in the renderer's native layout: 32-bit words 0xAARRGGBB, colour premultiplied by alpha,
// rows of `width` words, top row first.
struct Picture {
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> pixels;
    std::string origin;  // the address it was downloaded from, if any (for reports: what a slot shows)

    // From straight (not premultiplied) RGBA bytes, 4 a pixel, top row first. Empty when the sizes and the
    // buffer disagree.
    static std::shared_ptr<const Picture> from_rgba(int width, int height, const std::vector<std::uint8_t>& rgba);
    // One straight RGBA pixel as the premultiplied 0xAARRGGBB the pixels hold.
    static std::uint32_t premultiplied(std::uint32_t r, std::uint32_t g, std::uint32_t b, std::uint32_t a) {
        auto pre = [a](std::uint32_t c) { return (c * a + 127) / 255; };
        return (a << 24) | (pre(r) << 16) | (pre(g) << 8) | pre(b);
    }
};

class Image : public ComponentOf<Image> {
public:
    // What it paints with: every change counts as a change of the picture (platform/core/shown.h).
    Shown<Color> color;
    Shown<std::string> sprite;  // "" plain shape, "shape:NAME" an icon, else a PNG path inside the assets folder
    Shown<float> corner_radius = 0.0f;
    Shown<Color> border_color{Color{1, 1, 1, 0}};
    Shown<float> border_width = 0.0f;
    bool raycast_target = true;  // takes clicks, so that a panel blocks the buttons beneath it
    // A full-screen panel's colour: drawn (and hit) over the whole screen, so that a screen of another shape
    // than the layout shows it in the bands around the layout too.
    Shown<bool> fill_screen = false;

    // A picture set from code replaces the sprite until cleared.
    Shown<std::shared_ptr<const Picture>> picture;
    void set_picture(std::shared_ptr<const Picture> p) { picture = std::move(p); }

    static constexpr const char* shape_prefix = "shape:";
};

}  // namespace qm
