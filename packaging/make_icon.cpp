// Draws the hub's icon, the level screen's logo (a star on a teal disc), as a square PNG of a given size:
//   quillmoor-icon SIZE FILE
#include <cairo.h>

#include <cstdio>
#include <cstdlib>
#include <numbers>

#include "platform/ui/paint.h"
#include "platform/ui/shapes.h"

int main(int argc, char** argv) {
    int size = argc == 3 ? std::atoi(argv[1]) : 0;
    if (size < 16 || size > 1024) {
        std::fprintf(stderr, "usage: quillmoor-icon SIZE FILE (SIZE from 16 to 1024)\n");
        return 2;
    }
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, size, size);
    cairo_t* cr = cairo_create(surface);
    // The shapes are drawn y up, as in the scene.
    cairo_translate(cr, 0, size);
    cairo_scale(cr, 1, -1);
    const double s = size, r = s * 0.46;
    cairo_arc(cr, s / 2, s / 2, r, 0, 2 * std::numbers::pi);
    cairo_set_source_rgb(cr, 0x2e / 255.0, 0xc4 / 255.0, 0xb6 / 255.0);
    cairo_fill(cr);
    const float star = static_cast<float>(r * 2 * 50 / 80);  // as the logo: a 50 star on an 80 disc
    qm::CairoPen pen(cr);
    qm::draw_shape(pen, "star", {static_cast<float>(s / 2 - star / 2), static_cast<float>(s / 2 - star / 2), star, star},
                   {0x0b / 255.0f, 0x1d / 255.0f, 0x2c / 255.0f, 1});
    cairo_destroy(cr);
    bool ok = cairo_surface_write_to_png(surface, argv[2]) == CAIRO_STATUS_SUCCESS;
    cairo_surface_destroy(surface);
    if (!ok) std::fprintf(stderr, "quillmoor-icon: cannot write %s\n", argv[2]);
    return ok ? 0 : 1;
}
