#include "platform/desktop/pixbuf_decoder.h"

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <algorithm>

#include "platform/image/picture_decoder.h"
#include "platform/ui/image.h"

namespace qm {
namespace {

void set_why(std::string* why, std::string text) {
    if (why) *why = std::move(text);
}

// The size the loader's module read from the header, reported before it takes pixel memory, and how far
// down the picture its rows reached.
struct Declared {
    int width = -1;
    int height = -1;
    int rows = 0;
};

void size_prepared(GdkPixbufLoader*, int width, int height, gpointer data) {
    auto* d = static_cast<Declared*>(data);
    d->width = width;
    d->height = height;
}

void area_updated(GdkPixbufLoader*, int, int y, int, int height, gpointer data) {
    auto* d = static_cast<Declared*>(data);
    d->rows = std::max(d->rows, y + height);
}

std::shared_ptr<Picture> copy_pixels(GdkPixbuf* pixbuf) {
    if (gdk_pixbuf_get_bits_per_sample(pixbuf) != 8 || gdk_pixbuf_get_colorspace(pixbuf) != GDK_COLORSPACE_RGB)
        return nullptr;
    const int w = gdk_pixbuf_get_width(pixbuf), h = gdk_pixbuf_get_height(pixbuf);
    const int channels = gdk_pixbuf_get_n_channels(pixbuf), stride = gdk_pixbuf_get_rowstride(pixbuf);
    const bool alpha = gdk_pixbuf_get_has_alpha(pixbuf);
    if (channels < (alpha ? 4 : 3)) return nullptr;
    const guint8* data = gdk_pixbuf_read_pixels(pixbuf);
    auto picture = std::make_shared<Picture>();
    picture->width = w;
    picture->height = h;
    picture->pixels.resize(static_cast<std::size_t>(w) * h);
    for (int y = 0; y < h; ++y) {
        const guint8* row = data + static_cast<std::ptrdiff_t>(y) * stride;
        std::uint32_t* out = &picture->pixels[static_cast<std::size_t>(y) * w];
        for (int x = 0; x < w; ++x) {
            const guint8* in = row + static_cast<std::ptrdiff_t>(x) * channels;
            out[x] = Picture::premultiplied(in[0], in[1], in[2], alpha ? in[3] : 255);
        }
    }
    return picture;
}

}  // namespace

std::shared_ptr<Picture> decode_picture(const std::vector<std::uint8_t>& bytes, std::uint64_t max_pixels,
                                        std::string* why) {
    // Our own reading of the header comes first: a picture refused here never reaches gdk-pixbuf, an empty
    // body included.
    const auto accepted = accepted_picture_header(bytes, max_pixels);
    if (!accepted) {
        set_why(why, accepted.error());
        return nullptr;
    }
    const PictureHeader& header = *accepted;
    // gdk-pixbuf fills in what a JPEG's scans lack without a word; libjpeg tells, at an eighth of the size.
    if (header.format == PictureFormat::jpeg) {
        if (std::string refusal = jpeg_data_refusal(bytes); !refusal.empty()) {
            set_why(why, std::move(refusal));
            return nullptr;
        }
    }
    GError* error = nullptr;
    GdkPixbufLoader* loader =
        gdk_pixbuf_loader_new_with_type(header.format == PictureFormat::png ? "png" : "jpeg", &error);
    if (!loader) {
        set_why(why, error ? error->message : "no picture loader");
        if (error) g_error_free(error);
        return nullptr;
    }
    Declared declared;
    g_signal_connect(loader, "size-prepared", G_CALLBACK(size_prepared), &declared);
    g_signal_connect(loader, "area-updated", G_CALLBACK(area_updated), &declared);
    // Fed in pieces, so that the loader's own reading of the size is seen before the rest: a size other than
    // the one the budget was checked against stops the feed there.
    constexpr std::size_t piece = 64 * 1024;
    bool written = true, same_size = true;
    for (std::size_t at = 0; at < bytes.size() && written && same_size; at += piece) {
        written = gdk_pixbuf_loader_write(loader, bytes.data() + at, std::min(piece, bytes.size() - at), &error);
        same_size = declared.width < 0 || (static_cast<std::uint32_t>(declared.width) == header.width &&
                                           static_cast<std::uint32_t>(declared.height) == header.height);
    }
    // Closed in every case: a loader dropped unclosed complains, and closing is what finishes the picture.
    const bool closed = gdk_pixbuf_loader_close(loader, written && same_size ? &error : nullptr);
    GdkPixbuf* pixbuf = written && same_size && closed ? gdk_pixbuf_loader_get_pixbuf(loader) : nullptr;
    std::shared_ptr<Picture> picture;
    const std::string kind = header.format == PictureFormat::png ? "PNG picture" : "JPEG picture";
    if (!same_size) {
        set_why(why, kind + " whose loader reads another size than its header declares");
    } else if (!pixbuf) {
        set_why(why, "not a " + kind + ": " + (error ? error->message : "unreadable"));
    } else if (static_cast<std::uint32_t>(gdk_pixbuf_get_width(pixbuf)) != header.width ||
               static_cast<std::uint32_t>(gdk_pixbuf_get_height(pixbuf)) != header.height) {
        set_why(why, kind + " decoded to another size than its header declares");
    } else if (static_cast<std::uint32_t>(declared.rows) < header.height) {
        set_why(why, kind + " whose data ends after " + std::to_string(declared.rows) + " of its " +
                         std::to_string(header.height) + " rows");
    } else if (!(picture = copy_pixels(pixbuf))) {
        set_why(why, kind + " in a pixel layout the hub does not take");
    }
    if (error) g_error_free(error);
    g_object_unref(loader);
    return picture;
}

}  // namespace qm
