/*
 * Encodes pictures straight into strings, without temporary files. The PNG path paints a cairo
 * surface and collects the encoder's output through a callback; the JPEG path feeds libjpeg one
 * row at a time into a buffer that the library allocates.
 */
#include "support/test_pictures.h"

#include <cstdio>
#include <cstdlib>
#include <vector>

#include <jpeglib.h>

namespace qm::test {

std::string png_bytes(cairo_surface_t* surface) {
    std::string bytes;
    // Cairo delivers the file in pieces. The lambda captures nothing, so that it converts to a C
    // function pointer, and reaches the string through the closure argument.
    cairo_surface_write_to_png_stream(
        surface,
        [](void* out, const unsigned char* data, unsigned int n) {
            static_cast<std::string*>(out)->append(reinterpret_cast<const char*>(data), n);
            return CAIRO_STATUS_SUCCESS;
        },
        &bytes);
    return bytes;
}

std::string solid_png(int w, int h, std::uint32_t rgba, bool alpha) {
    cairo_surface_t* s = cairo_image_surface_create(alpha ? CAIRO_FORMAT_ARGB32 : CAIRO_FORMAT_RGB24, w, h);
    cairo_t* cr = cairo_create(s);
    // SOURCE stores the colour with its alpha instead of blending it over the surface.
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    // Red is the top byte and alpha the lowest: 0xff000080 gives red 1.0 and alpha 128/255, about
    // 0.5.
    cairo_set_source_rgba(cr, (rgba >> 24 & 0xff) / 255.0, (rgba >> 16 & 0xff) / 255.0, (rgba >> 8 & 0xff) / 255.0,
                          (rgba & 0xff) / 255.0);
    cairo_paint(cr);
    cairo_destroy(cr);
    std::string bytes = png_bytes(s);
    cairo_surface_destroy(s);
    return bytes;
}

std::string solid_jpeg(int w, int h, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    jpeg_compress_struct info{};
    jpeg_error_mgr errors{};
    // The error handler must be in place before jpeg_create_compress, which may already report
    // through it.
    info.err = jpeg_std_error(&errors);
    jpeg_create_compress(&info);
    unsigned char* out = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&info, &out, &size);
    info.image_width = static_cast<JDIMENSION>(w);
    info.image_height = static_cast<JDIMENSION>(h);
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    // The defaults depend on in_color_space, so it is set first, and the quality is set after
    // them.
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, 95, TRUE);
    jpeg_start_compress(&info, TRUE);
    std::vector<unsigned char> row(static_cast<std::size_t>(w) * 3);
    for (int x = 0; x < w; ++x) {
        row[static_cast<std::size_t>(x) * 3] = r;
        row[static_cast<std::size_t>(x) * 3 + 1] = g;
        row[static_cast<std::size_t>(x) * 3 + 2] = b;
    }
    while (info.next_scanline < info.image_height) {
        JSAMPROW p = row.data();
        jpeg_write_scanlines(&info, &p, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    // `out` and `size` are final once jpeg_finish_compress has run. Destroying the compressor does
    // not release this buffer, hence the free.
    std::string bytes(reinterpret_cast<const char*>(out), size);
    std::free(out);
    return bytes;
}

}  // namespace qm::test
