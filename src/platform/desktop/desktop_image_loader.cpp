#include "platform/desktop/desktop_image_loader.h"

#include <gdk-pixbuf/gdk-pixbuf.h>

#include "platform/desktop/gobject_ref.h"
#include "platform/ui/image.h"

namespace qm {

std::shared_ptr<const Picture> decode_picture(const std::vector<std::uint8_t>& bytes, std::string* why) {
    auto held = GRef<GdkPixbufLoader>::adopt(gdk_pixbuf_loader_new());
    GdkPixbufLoader* loader = held.get();
    GError* error = nullptr;
    bool written = gdk_pixbuf_loader_write(loader, bytes.data(), bytes.size(), &error);
    // Closed in every case: a loader dropped unclosed complains, and closing is what finishes the picture.
    bool closed = gdk_pixbuf_loader_close(loader, written ? &error : nullptr);
    std::shared_ptr<const Picture> picture;
    GdkPixbuf* pixbuf = written && closed ? gdk_pixbuf_loader_get_pixbuf(loader) : nullptr;
    if (pixbuf && gdk_pixbuf_get_bits_per_sample(pixbuf) == 8 &&
        gdk_pixbuf_get_colorspace(pixbuf) == GDK_COLORSPACE_RGB) {
        const int w = gdk_pixbuf_get_width(pixbuf), h = gdk_pixbuf_get_height(pixbuf);
        const int channels = gdk_pixbuf_get_n_channels(pixbuf), stride = gdk_pixbuf_get_rowstride(pixbuf);
        const bool alpha = gdk_pixbuf_get_has_alpha(pixbuf);
        const guint8* data = gdk_pixbuf_read_pixels(pixbuf);
        std::vector<std::uint8_t> rgba(static_cast<std::size_t>(w) * h * 4);
        for (int y = 0; y < h; ++y) {
            const guint8* row = data + static_cast<std::ptrdiff_t>(y) * stride;
            for (int x = 0; x < w; ++x) {
                std::uint8_t* out = &rgba[(static_cast<std::size_t>(y) * w + x) * 4];
                const guint8* in = row + static_cast<std::ptrdiff_t>(x) * channels;
                out[0] = in[0];
                out[1] = in[1];
                out[2] = in[2];
                out[3] = alpha ? in[3] : 255;
            }
        }
        picture = Picture::from_rgba(w, h, rgba);
    } else if (why) {
        *why = error ? error->message : "not a picture";
    }
    if (error) g_error_free(error);
    return picture;
}

DesktopImageLoader::DesktopImageLoader(Http& http, std::string cache_folder)
    : ImageDownloader(http, decode_picture, ImageDownloaderOptions{std::move(cache_folder)}) {}

}  // namespace qm
