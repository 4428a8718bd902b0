// Picture downloads for the desktop: fetched through the hub's own HTTP service (pumped once per frame),
// decoded with gdk-pixbuf, handed to the target Image. Finished downloads are collected in the world's event
// step; pictures asked for with `cache` are kept in memory by address for the next request.
#pragma once

#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/image/image_loader.h"

namespace qm {

class Http;
class HttpRequest;

class DesktopImageLoader : public ImageLoader {
public:
    explicit DesktopImageLoader(Http& http, std::size_t cache_entries = 64);
    void load(ImageRequest request) override;
    // The world's event step (after the HTTP pump): hands over what finished.
    void poll();

    std::size_t in_flight() const { return pending_.size(); }
    // Playing offline a picture that cannot be fetched is expected: it goes to the debug log, not the warnings.
    bool offline = false;

private:
    struct Pending {
        ImageRequest request;
        std::shared_ptr<HttpRequest> download;
    };
    void remember(const std::string& address, std::shared_ptr<const Picture> picture);

    Http& http_;
    std::size_t cache_entries_;
    std::vector<Pending> pending_;
    std::map<std::string, std::shared_ptr<const Picture>> cache_;
    std::deque<std::string> cache_order_;  // oldest first
};

// Decodes a PNG, JPEG, GIF, ... held in memory; null when the bytes are not a picture gdk-pixbuf can read.
std::shared_ptr<const Picture> decode_picture(const std::vector<std::uint8_t>& bytes, std::string* why = nullptr);

}  // namespace qm
