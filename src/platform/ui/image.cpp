/*
 * Converts RGBA bytes, four per pixel, into a picture of premultiplied pixels.
 */
#include "platform/ui/image.h"

namespace qm {

std::shared_ptr<const Picture> Picture::from_rgba(int width, int height, const std::vector<std::uint8_t>& rgba) {
    // A 2 by 3 picture needs exactly 24 bytes; another length gives null, so the loop cannot read
    // past the end.
    if (width <= 0 || height <= 0 ||
        rgba.size() != static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4)
        return nullptr;
    auto p = std::make_shared<Picture>();
    p->width = width;
    p->height = height;
    p->pixels.resize(static_cast<std::size_t>(width) * height);
    for (std::size_t i = 0; i < p->pixels.size(); ++i) {
        p->pixels[i] = premultiplied(rgba[i * 4], rgba[i * 4 + 1], rgba[i * 4 + 2], rgba[i * 4 + 3]);
    }
    return p;
}

}  // namespace qm
