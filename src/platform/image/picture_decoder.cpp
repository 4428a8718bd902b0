#include "platform/image/picture_decoder.h"

#include <cairo.h>

#include <csetjmp>
#include <cstdio>
#include <cstring>

// libjpeg's header needs FILE and size_t declared first.
#include <jpeglib.h>
#include <jerror.h>

#include "platform/ui/image.h"

namespace qm {
namespace {

DecodedPicture decode_png(const std::vector<std::uint8_t>& bytes, const PictureHeader& header) {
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
        Error refused{std::string("not a PNG picture: ") + cairo_status_to_string(cairo_surface_status(read))};
        cairo_surface_destroy(read);
        return refused;
    }
    const int w = cairo_image_surface_get_width(read), h = cairo_image_surface_get_height(read);
    if (static_cast<std::uint32_t>(w) != header.width || static_cast<std::uint32_t>(h) != header.height) {
        cairo_surface_destroy(read);
        return Error{"PNG picture decoded to another size than its header declares"};
    }
    // Whatever layout cairo chose for this PNG (with or without alpha, deep colour), one ARGB32 copy of it;
    // one it read as ARGB32, or as RGB24 (the same words with the alpha byte unused), is used as it is.
    const cairo_format_t format = cairo_image_surface_get_format(read);
    const std::uint32_t opaque = format == CAIRO_FORMAT_RGB24 ? 0xff000000u : 0;
    cairo_surface_t* argb = read;
    if (format != CAIRO_FORMAT_ARGB32 && format != CAIRO_FORMAT_RGB24) {
        argb = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
        cairo_t* cr = cairo_create(argb);
        cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
        cairo_set_source_surface(cr, read, 0, 0);
        cairo_paint(cr);
        cairo_destroy(cr);
    }
    cairo_surface_flush(argb);
    std::shared_ptr<Picture> picture;
    if (cairo_surface_status(argb) == CAIRO_STATUS_SUCCESS) {
        picture = std::make_shared<Picture>();
        picture->width = w;
        picture->height = h;
        picture->pixels.resize(static_cast<std::size_t>(w) * h);
        const unsigned char* data = cairo_image_surface_get_data(argb);
        const int stride = cairo_image_surface_get_stride(argb);
        for (int y = 0; y < h; ++y) {
            std::uint32_t* row = &picture->pixels[static_cast<std::size_t>(y) * w];
            std::memcpy(row, data + static_cast<std::ptrdiff_t>(y) * stride, static_cast<std::size_t>(w) * 4);
            for (int x = 0; opaque && x < w; ++x) row[x] |= opaque;
        }
    }
    if (argb != read) cairo_surface_destroy(argb);
    cairo_surface_destroy(read);
    if (!picture) return Error{"out of memory for the picture"};
    return picture;
}

// libjpeg reports a fatal error by calling error_exit, which must not return: it jumps back to the step that
// was running. Each step is a small function without C++ objects, so nothing is skipped by the jump.
struct JpegErrors {
    jpeg_error_mgr manager;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX] = {};
    bool data_ended = false;  // libjpeg made up the rest of a picture whose data ran out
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

// Warnings go nowhere (a picture that decodes is good enough), except those that say the data ran out
// before the picture did (the file's end, or a marker in the middle of a scan): libjpeg then fills the rest
// with grey, and a picture cut short is refused.
void jpeg_warning(j_common_ptr info, int level) {
    const int code = info->err->msg_code;
    if (level < 0 && (code == JWRN_JPEG_EOF || code == JWRN_HIT_MARKER))
        reinterpret_cast<JpegErrors*>(info->err)->data_ended = true;
}

bool jpeg_open(Jpeg& j, const std::vector<std::uint8_t>& bytes) {
    j.info.err = jpeg_std_error(&j.errors.manager);
    j.errors.manager.error_exit = jpeg_fail;
    j.errors.manager.emit_message = jpeg_warning;
    if (setjmp(j.errors.jump)) return false;
    jpeg_create_decompress(&j.info);
    j.created = true;
    jpeg_mem_src(&j.info, bytes.data(), static_cast<unsigned long>(bytes.size()));
    jpeg_read_header(&j.info, TRUE);
    j.info.out_color_space = JCS_RGB;
    return true;
}

bool jpeg_scale_down(Jpeg& j) {
    if (setjmp(j.errors.jump)) return false;
    j.info.scale_num = 1;
    j.info.scale_denom = 8;
    jpeg_calc_output_dimensions(&j.info);
    return true;
}

// Every row, each read over the one before into `row` (room for `row_bytes`) and, when `out` is given, into
// `out` as opaque pixels (room for the picture's declared size, which the output must have).
bool jpeg_read_rows(Jpeg& j, std::uint8_t* row, std::size_t row_bytes, std::uint32_t* out) {
    if (setjmp(j.errors.jump)) return false;
    jpeg_start_decompress(&j.info);
    const std::size_t w = j.info.output_width;
    if (j.info.output_components != 3 || w * 3 > row_bytes) return false;
    if (out && (j.info.output_width != j.info.image_width || j.info.output_height != j.info.image_height)) return false;
    while (j.info.output_scanline < j.info.output_height) {
        std::uint32_t* pixels = out ? out + static_cast<std::size_t>(j.info.output_scanline) * w : nullptr;
        JSAMPROW p = row;
        jpeg_read_scanlines(&j.info, &p, 1);
        for (std::size_t x = 0; pixels && x < w; ++x)
            pixels[x] = 0xff000000u | (std::uint32_t{row[x * 3]} << 16) | (std::uint32_t{row[x * 3 + 1]} << 8) |
                        row[x * 3 + 2];
    }
    jpeg_finish_decompress(&j.info);
    return true;
}

DecodedPicture decode_jpeg(const std::vector<std::uint8_t>& bytes, const PictureHeader& header) {
    Jpeg j;
    if (!jpeg_open(j, bytes)) return Error{std::string("not a JPEG picture: ") + j.errors.message};
    // libjpeg's own reading of the frame must be the one the budget was checked against.
    if (j.info.image_width != header.width || j.info.image_height != header.height)
        return Error{"JPEG picture whose frames declare different sizes"};
    const int w = static_cast<int>(j.info.image_width), h = static_cast<int>(j.info.image_height);
    auto picture = std::make_shared<Picture>();
    picture->width = w;
    picture->height = h;
    picture->pixels.resize(static_cast<std::size_t>(w) * h);
    std::vector<std::uint8_t> row(static_cast<std::size_t>(w) * 3);
    if (!jpeg_read_rows(j, row.data(), row.size(), picture->pixels.data()) || j.errors.data_ended) {
        const std::string reason = *j.errors.message  ? std::string(j.errors.message)
                                   : j.errors.data_ended ? std::string("its data ends early")
                                                         : std::string("unexpected layout");
        return Error{"not a JPEG picture: " + reason};
    }
    return picture;
}

}  // namespace

Expected<void> jpeg_data_whole(const std::vector<std::uint8_t>& bytes) {
    Jpeg j;
    if (!jpeg_open(j, bytes) || !jpeg_scale_down(j)) return Error{std::string("not a JPEG picture: ") + j.errors.message};
    std::vector<std::uint8_t> row(static_cast<std::size_t>(j.info.output_width) * 3);
    if (!jpeg_read_rows(j, row.data(), row.size(), nullptr))
        return Error{std::string("not a JPEG picture: ") + (*j.errors.message ? j.errors.message : "unexpected layout")};
    if (j.errors.data_ended) return Error{"not a JPEG picture: its data ends early"};
    return {};
}

DecodedPicture decode_png_or_jpeg(const std::vector<std::uint8_t>& bytes, std::uint64_t max_pixels) {
    const auto accepted = accepted_picture_header(bytes, max_pixels);
    if (!accepted) return Error{accepted.error()};
    const PictureHeader& header = *accepted;
    return header.format == PictureFormat::png ? decode_png(bytes, header) : decode_jpeg(bytes, header);
}

}  // namespace qm
