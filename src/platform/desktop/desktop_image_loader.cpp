#include "platform/desktop/desktop_image_loader.h"

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <algorithm>
#include <iterator>

#include "platform/core/log.h"
#include "platform/net/http.h"
#include "platform/ui/image.h"

namespace qm {

std::shared_ptr<const Picture> decode_picture(const std::vector<std::uint8_t>& bytes, std::string* why) {
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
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
    g_object_unref(loader);
    return picture;
}

DesktopImageLoader::DesktopImageLoader(Http& http, std::size_t cache_entries)
    : http_(http), cache_entries_(cache_entries) {}

void DesktopImageLoader::load(ImageRequest request) {
    Image* target = request.target.get();
    if (!target) return;
    if (request.cache) {
        auto it = cache_.find(request.address);
        if (it != cache_.end()) {
            target->set_picture(it->second);
            return;
        }
    }
    target->set_picture(request.loading_placeholder);
    auto download = http_.get(request.address);
    pending_.push_back({std::move(request), std::move(download)});
}

void DesktopImageLoader::poll() {
    auto split = std::stable_partition(pending_.begin(), pending_.end(), [](const Pending& p) {
        return p.request.target && !p.download->done();
    });
    std::vector<Pending> finished(std::make_move_iterator(split), std::make_move_iterator(pending_.end()));
    pending_.erase(split, pending_.end());
    for (Pending& p : finished) {
        Image* target = p.request.target.get();
        if (!target) continue;  // the image went meanwhile; dropping the request ends the transfer
        std::shared_ptr<const Picture> picture;
        std::string why = p.download->error();
        if (why.empty()) picture = decode_picture(p.download->body(), &why);
        if (!picture) {
            std::string line = concat("image: cannot load ", p.request.address, ": ", why);
            if (offline)
                debug_log(line);
            else
                debug_warning(line);
            target->set_picture(p.request.error_placeholder);
            continue;
        }
        if (p.request.cache) remember(p.request.address, picture);
        target->set_picture(std::move(picture));
    }
}

void DesktopImageLoader::remember(const std::string& address, std::shared_ptr<const Picture> picture) {
    if (cache_entries_ == 0) return;
    if (!cache_.count(address)) {
        cache_order_.push_back(address);
        while (cache_order_.size() > cache_entries_) {
            cache_.erase(cache_order_.front());
            cache_order_.pop_front();
        }
    }
    cache_[address] = std::move(picture);
}

}  // namespace qm
