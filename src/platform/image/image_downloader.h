// The image downloader every runner uses: fetches over the hub's HTTP service (moved on by its per-frame
// pump, so nothing waits), decodes with the runner's decoder, and hands each picture to its own target in
// the frame's event step, on the main thread, in whatever order the downloads finish. With `cache` on, the
// disk cache shows the last copy at once and a conditional GET revalidates it.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/fs/files.h"
#include "platform/image/image_cache.h"
#include "platform/image/image_loader.h"
#include "platform/image/picture_decoder.h"

namespace qm {

class Http;
class HttpRequest;
class Settings;
class Trace;

struct ImageDownloaderOptions {
    std::string cache_folder;      // empty: no disk cache (requests with `cache` on download every time)
    Files* files = nullptr;        // the file layer of the cache; null: the real disk
    const Trace* trace = nullptr;  // reports `image: load ADDRESS` for each request
};

class ImageDownloader : public ImageLoader {
public:
    ImageDownloader(Http& http, PictureDecoder decode, ImageDownloaderOptions options = {});
    void load(ImageRequest request) override;
    // The world's event step (after the HTTP pump): hands over what finished.
    void poll();

    std::size_t in_flight() const { return pending_.size(); }
    // Playing offline: failed downloads go to the debug log instead of the warnings.
    bool offline = false;
    // Most bytes one picture may take (0: the HTTP client's own cap).
    std::uint64_t max_body_bytes = 0;
    // Most decoded pixels one picture may have, and all the pictures this downloader handed out that are
    // still held somewhere (the picture a slot shows now does not count against its own replacement).
    std::uint64_t max_icon_pixels = default_max_icon_pixels;
    std::uint64_t max_picture_pixels = default_max_picture_pixels;
    // The caps above from "max_image_bytes", "max_icon_pixels" and "max_picture_pixels" where set.
    void apply_settings(const Settings& settings);

private:
    struct Pending {
        ImageRequest request;
        std::shared_ptr<HttpRequest> download;
        bool showing_cached = false;  // the target shows the cached copy, which a 304 confirms
    };
    void finish(Pending& pending);
    // Decoded within the budget left for `target`; kept in `handed_out_` for the total.
    Expected<std::shared_ptr<const Picture>> decode(const std::vector<std::uint8_t>& bytes,
                                                    const std::string& address, const Image& target);
    std::uint64_t pixels_left_for(const Image& target);

    Http& http_;
    PictureDecoder decode_;
    const Trace* trace_;
    DiskFiles disk_;
    std::optional<ImageCache> cache_;
    std::vector<Pending> pending_;
    std::vector<std::weak_ptr<const Picture>> handed_out_;
};

}  // namespace qm
