#include "platform/desktop/pixbuf_decoder.h"

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <algorithm>

#include "platform/desktop/gobject_ref.h"
#include "platform/ui/image.h"

namespace qm {
namespace {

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

DecodedPicture decode_picture(const std::vector<std::uint8_t>& bytes, std::uint64_t max_pixels) {
    // Our own reading of the header comes first: a picture refused here never reaches gdk-pixbuf, an empty
    // body included.
    const auto accepted = accepted_picture_header(bytes, max_pixels);
    if (!accepted) return Error{accepted.error()};
    const PictureHeader& header = *accepted;
    // gdk-pixbuf fills in what a JPEG's scans lack without a word; libjpeg tells, at an eighth of the size.
    if (header.format == PictureFormat::jpeg) {
        if (auto whole = jpeg_data_whole(bytes); !whole) return Error{whole.error()};
    }
    GErrorHolder error;
    auto loader = GRef<GdkPixbufLoader>::adopt(
        gdk_pixbuf_loader_new_with_type(header.format == PictureFormat::png ? "png" : "jpeg", error.out()));
    if (!loader) return Error{error.message("no picture loader")};
    Declared declared;
    g_signal_connect(loader.get(), "size-prepared", G_CALLBACK(size_prepared), &declared);
    g_signal_connect(loader.get(), "area-updated", G_CALLBACK(area_updated), &declared);
    // Fed in pieces, so that the loader's own reading of the size is seen before the rest: a size other than
    // the one the budget was checked against stops the feed there.
    constexpr std::size_t piece = 64 * 1024;
    bool written = true, same_size = true;
    for (std::size_t at = 0; at < bytes.size() && written && same_size; at += piece) {
        written = gdk_pixbuf_loader_write(loader.get(), bytes.data() + at, std::min(piece, bytes.size() - at),
                                          error.out());
        same_size = declared.width < 0 || (static_cast<std::uint32_t>(declared.width) == header.width &&
                                           static_cast<std::uint32_t>(declared.height) == header.height);
    }
    // Closed in every case: a loader dropped unclosed complains, and closing is what finishes the picture.
    // A write's error is kept; the close's is asked for only when the feed went through.
    const bool closed = gdk_pixbuf_loader_close(loader.get(), written && same_size ? error.out() : nullptr);
    GdkPixbuf* pixbuf = written && same_size && closed ? gdk_pixbuf_loader_get_pixbuf(loader.get()) : nullptr;
    const std::string kind = header.format == PictureFormat::png ? "PNG picture" : "JPEG picture";
    if (!same_size) return Error{kind + " whose loader reads another size than its header declares"};
    if (!pixbuf) return Error{"not a " + kind + ": " + error.message("unreadable")};
    if (static_cast<std::uint32_t>(gdk_pixbuf_get_width(pixbuf)) != header.width ||
        static_cast<std::uint32_t>(gdk_pixbuf_get_height(pixbuf)) != header.height)
        return Error{kind + " decoded to another size than its header declares"};
    if (static_cast<std::uint32_t>(declared.rows) < header.height)
        return Error{kind + " whose data ends after " + std::to_string(declared.rows) + " of its " +
                     std::to_string(header.height) + " rows"};
    std::shared_ptr<Picture> picture = copy_pixels(pixbuf);
    if (!picture) return Error{kind + " in a pixel layout the hub does not take"};
    return picture;
}

}  // namespace qm
