#include "platform/image/picture_decoder.h"

#include <cairo.h>

#include <csetjmp>
#include <cstdio>
#include <cstring>

// libjpeg's header needs FILE and size_t declared first.
#include <jpeglib.h>

#include "platform/image/picture_bytes.h"
#include "platform/ui/image.h"

namespace qm {
namespace {

using namespace picture_bytes;

std::shared_ptr<const Picture> decode_png(const std::vector<std::uint8_t>& bytes, std::string* why) {
    // The first chunk is IHDR: its sizes are checked before cairo allocates anything.
    if (bytes.size() < 24 || std::memcmp(bytes.data() + 12, "IHDR", 4) != 0) {
        set_why(why, "not a PNG picture: no header chunk");
        return nullptr;
    }
    if (!side_ok(big_endian32(bytes.data() + 16)) || !side_ok(big_endian32(bytes.data() + 20))) {
        set_why(why, "PNG picture too large or empty");
        return nullptr;
    }
    struct Reader {
        const std::vector<std::uint8_t>& bytes;
        std::size_t at = 0;
    } reader{bytes};
    cairo_surface_t* read = cairo_image_surface_create_from_png_stream(
        [](void* closure, unsigned char* data, unsigned int length) {
            auto* r = static_cast<Reader*>(closure);
            if (r->bytes.size() - r->at < length) return CAIRO_STATUS_READ_ERROR;
            std::memcpy(data, r->bytes.data() + r->at, length);
            r->at += length;
            return CAIRO_STATUS_SUCCESS;
        },
        &reader);
    if (cairo_surface_status(read) != CAIRO_STATUS_SUCCESS) {
        set_why(why, std::string("not a PNG picture: ") + cairo_status_to_string(cairo_surface_status(read)));
        cairo_surface_destroy(read);
        return nullptr;
    }
    // Whatever layout cairo chose for this PNG (with or without alpha, deep colour), one ARGB32 copy of it.
    const int w = cairo_image_surface_get_width(read), h = cairo_image_surface_get_height(read);
    cairo_surface_t* argb = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
    cairo_t* cr = cairo_create(argb);
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_set_source_surface(cr, read, 0, 0);
    cairo_paint(cr);
    cairo_destroy(cr);
    cairo_surface_flush(argb);
    std::shared_ptr<Picture> picture;
    if (cairo_surface_status(argb) == CAIRO_STATUS_SUCCESS) {
        picture = std::make_shared<Picture>();
        picture->width = w;
        picture->height = h;
        picture->pixels.resize(static_cast<std::size_t>(w) * h);
        const unsigned char* data = cairo_image_surface_get_data(argb);
        const int stride = cairo_image_surface_get_stride(argb);
        for (int y = 0; y < h; ++y)
            std::memcpy(&picture->pixels[static_cast<std::size_t>(y) * w],
                        data + static_cast<std::ptrdiff_t>(y) * stride, static_cast<std::size_t>(w) * 4);
    } else {
        set_why(why, "out of memory for the picture");
    }
    cairo_surface_destroy(argb);
    cairo_surface_destroy(read);
    return picture;
}

// libjpeg reports a fatal error by calling error_exit, which must not return: it jumps back to the step that
// was running. Each step is a small function without C++ objects, so nothing is skipped by the jump.
struct JpegErrors {
    jpeg_error_mgr manager;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX] = {};
};

struct Jpeg {
    jpeg_decompress_struct info{};
    JpegErrors errors{};
    bool created = false;
    ~Jpeg() {
        if (created) jpeg_destroy_decompress(&info);
    }
};

void jpeg_fail(j_common_ptr info) {
    auto* errors = reinterpret_cast<JpegErrors*>(info->err);
    (*info->err->format_message)(info, errors->message);
    std::longjmp(errors->jump, 1);
}

void jpeg_quiet(j_common_ptr) {}  // warnings go nowhere; a picture that decodes is good enough

bool jpeg_open(Jpeg& j, const std::vector<std::uint8_t>& bytes) {
    j.info.err = jpeg_std_error(&j.errors.manager);
    j.errors.manager.error_exit = jpeg_fail;
    j.errors.manager.output_message = jpeg_quiet;
    if (setjmp(j.errors.jump)) return false;
    jpeg_create_decompress(&j.info);
    j.created = true;
    jpeg_mem_src(&j.info, bytes.data(), static_cast<unsigned long>(bytes.size()));
    jpeg_read_header(&j.info, TRUE);
    j.info.out_color_space = JCS_RGB;
    return true;
}

bool jpeg_read_rows(Jpeg& j, std::uint8_t* rgb) {
    if (setjmp(j.errors.jump)) return false;
    jpeg_start_decompress(&j.info);
    if (j.info.output_components != 3) return false;
    const std::size_t stride = static_cast<std::size_t>(j.info.output_width) * 3;
    while (j.info.output_scanline < j.info.output_height) {
        JSAMPROW row = rgb + static_cast<std::size_t>(j.info.output_scanline) * stride;
        jpeg_read_scanlines(&j.info, &row, 1);
    }
    jpeg_finish_decompress(&j.info);
    return true;
}

std::shared_ptr<const Picture> decode_jpeg(const std::vector<std::uint8_t>& bytes, std::string* why) {
    Jpeg j;
    if (!jpeg_open(j, bytes)) {
        set_why(why, std::string("not a JPEG picture: ") + j.errors.message);
        return nullptr;
    }
    if (!side_ok(j.info.image_width) || !side_ok(j.info.image_height)) {
        set_why(why, "JPEG picture too large or empty");
        return nullptr;
    }
    const int w = static_cast<int>(j.info.image_width), h = static_cast<int>(j.info.image_height);
    std::vector<std::uint8_t> rgb(static_cast<std::size_t>(w) * h * 3);
    if (!jpeg_read_rows(j, rgb.data()) || j.info.output_width != j.info.image_width ||
        j.info.output_height != j.info.image_height) {
        set_why(why,
                std::string("not a JPEG picture: ") + (*j.errors.message ? j.errors.message : "unexpected layout"));
        return nullptr;
    }
    auto picture = std::make_shared<Picture>();
    picture->width = w;
    picture->height = h;
    picture->pixels.resize(static_cast<std::size_t>(w) * h);
    for (std::size_t i = 0; i < picture->pixels.size(); ++i)
        picture->pixels[i] =
            0xff000000u | (std::uint32_t{rgb[i * 3]} << 16) | (std::uint32_t{rgb[i * 3 + 1]} << 8) | rgb[i * 3 + 2];
    return picture;
}

}  // namespace

std::shared_ptr<const Picture> decode_png_or_jpeg(const std::vector<std::uint8_t>& bytes, std::string* why) {
    if (is_png(bytes)) return decode_png(bytes, why);
    if (is_jpeg(bytes)) return decode_jpeg(bytes, why);
    set_why(why, "not a PNG or JPEG picture");
    return nullptr;
}

}  // namespace qm
