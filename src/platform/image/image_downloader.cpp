/*
 * Fetches pictures for images, showing a cached copy or a placeholder until the server has
 * answered. load() replaces any request pending for the same image, tries the cache and starts a
 * download; poll(), on the main thread, hands finished downloads to finish(), which decodes,
 * stores and shows the result or falls back to the error placeholder. Cached and downloaded bytes
 * both pass through decode(), which holds each picture to a pixel budget shared with the pictures
 * handed out earlier that are still in use.
 */
#include "platform/image/image_downloader.h"

#include <algorithm>
#include <iterator>

#include "platform/core/log.h"
#include "platform/core/main_thread.h"
#include "platform/net/http.h"
#include "platform/net/http_reason.h"
#include "platform/net/redact.h"
#include "platform/settings/settings.h"
#include "platform/trace/trace.h"
#include "platform/ui/image.h"

namespace qm {
namespace {

// Playing offline, a picture that cannot be fetched is expected: the debug log, not a warning.
void cannot_load(const std::string& address, const std::string& why, bool offline) {
    const std::string line = concat("image: cannot load ", address_without_query(address), ": ", reason_for_log(why));
    if (offline)
        debug_log(line);
    else
        debug_warning(line);
}

}  // namespace

ImageDownloader::ImageDownloader(Http& http, PictureDecoder decode, ImageDownloaderOptions options)
    : http_(http), decode_(std::move(decode)), trace_(options.trace) {
    // Without a cache folder cache_ stays empty, and load() and finish() then skip caching
    // whatever the request asks for. The downloader's own disk_ serves when the caller gives no
    // file access.
    if (!options.cache_folder.empty()) cache_.emplace(options.files ? *options.files : disk_, options.cache_folder);
}

void ImageDownloader::apply_settings(const Settings& settings) {
    auto cap = [&settings](const char* key, std::uint64_t fallback) {
        return static_cast<std::uint64_t>(settings.get_number(key, static_cast<double>(fallback)));
    };
    // Each limit's current value is passed as its own fallback.
    max_body_bytes = cap("max_image_bytes", max_body_bytes);
    max_icon_pixels = cap("max_icon_pixels", max_icon_pixels);
    max_picture_pixels = cap("max_picture_pixels", max_picture_pixels);
}

// The budget is what the total limit leaves, capped by the limit for one picture. With
// max_picture_pixels 1000, max_icon_pixels 400 and 900 pixels held, 100 remain; with 300 held, 700
// remain and the cap makes it 400. The target's present picture is not counted, because the new
// one is to take its place.
std::uint64_t ImageDownloader::pixels_left_for(const Image& target) {
    // Weak pointers let pictures die with their last user; the expired ones are dropped here so
    // the list does not keep growing.
    std::erase_if(handed_out_, [](const std::weak_ptr<const Picture>& p) { return p.expired(); });
    std::uint64_t held = 0;
    for (const auto& weak : handed_out_)
        if (auto p = weak.lock(); p && p != target.picture)
            held += static_cast<std::uint64_t>(p->width) * static_cast<std::uint64_t>(p->height);
    // The values are unsigned, so subtracting when held exceeds the limit would wrap to a huge
    // budget instead of 0.
    const std::uint64_t left = held < max_picture_pixels ? max_picture_pixels - held : 0;
    return std::min(left, max_icon_pixels);
}

Expected<std::shared_ptr<const Picture>> ImageDownloader::decode(const std::vector<std::uint8_t>& bytes,
                                                                 const std::string& address, const Image& target) {
    if (!decode_) return Error{"no picture decoder"};
    const std::uint64_t budget = pixels_left_for(target);
    DecodedPicture decoded = decode_(bytes, budget);
    if (!decoded) return Error{decoded.error()};
    std::shared_ptr<Picture> picture = *std::move(decoded);
    // The decoder checked its header; what came out is checked as well, whatever decoder this is.
    if (static_cast<std::uint64_t>(picture->width) * static_cast<std::uint64_t>(picture->height) > budget)
        return Error{concat("decoded picture of ", picture->width, " x ", picture->height,
                            " pixels is over the budget of ", budget, " pixels")};
    // Only a picture within budget gets this far; adding it to the list makes it count against
    // later decodes for as long as someone holds it.
    picture->origin = address;
    handed_out_.push_back(picture);
    return std::shared_ptr<const Picture>(std::move(picture));
}

void ImageDownloader::load(ImageRequest request) {
    if (trace_) trace_->event("image", "load " + request.address);
    // A request without a target is traced but starts nothing.
    Image* target = request.target.get();
    if (!target) return;
    // The newest request for an image decides what it shows; an older one still on its way is dropped.
    std::erase_if(pending_, [target](const Pending& p) { return p.request.target.get() == target; });
    if (request.address.empty()) {
        cannot_load(request.address, "empty address", offline);
        target->set_picture(request.error_placeholder);
        return;
    }
    target->set_picture(request.loading_placeholder);
    // Filled only once a cached copy has decoded and is on show, since a 304 answer brings no
    // picture of its own.
    std::vector<std::string> validators;
    bool showing_cached = false;
    if (request.cache && cache_) {
        if (auto entry = cache_->find(request.address)) {
            if (auto picture = decode(entry->bytes, request.address, *target)) {
                target->set_picture(*std::move(picture));
                showing_cached = true;
                validators = conditional_headers(entry->etag, entry->last_modified);
            } else {
                // An entry that does not decode, or is over the present budget, is removed. The
                // validators stay empty, so the request below is unconditional and fetches the
                // whole picture again.
                cache_->forget(request.address);
            }
        }
    }
    HttpRequestOptions options;
    options.headers = std::move(validators);
    options.max_body_bytes = max_body_bytes;
    // Must come before the next line, which moves the request and its address away.
    auto download = http_.get(request.address, options);
    pending_.push_back({std::move(request), std::move(download), showing_cached});
}

void ImageDownloader::poll() {
    assert_main_thread("the image downloader's delivery");
    // Requests still waiting move to the front in their old order. The rest are finished or have
    // lost their image; finish() drops the latter.
    auto split = std::stable_partition(pending_.begin(), pending_.end(),
                                       [](const Pending& p) { return p.request.target && !p.download->done(); });
    std::vector<Pending> finished(std::make_move_iterator(split), std::make_move_iterator(pending_.end()));
    // Taken out of pending_ before any is finished, so a load() made during delivery can change
    // that list without disturbing the loop.
    pending_.erase(split, pending_.end());
    for (Pending& p : finished) finish(p);
}

void ImageDownloader::finish(Pending& p) {
    Image* target = p.request.target.get();
    if (!target) return;  // the image went meanwhile; dropping the request ends the transfer
    HttpRequest& download = *p.download;
    const std::string& address = p.request.address;
    // An empty string means no failure so far; the steps below fill it in, and the reason ends up
    // in the log.
    std::string why = download.error();
    if (why.empty() && download.status() == http_not_modified) {
        if (p.showing_cached) return;  // the copy on show is current
        why = "304 Not Modified without a copy to show";
    }
    std::shared_ptr<const Picture> picture;
    if (why.empty()) {
        auto decoded = decode(download.body(), address, *target);
        if (decoded) picture = *std::move(decoded);
        else why = decoded.error();
    }
    if (!picture) {
        cannot_load(address, why, offline);
        // A copy already on show stays while the server cannot be reached; an answer that refuses or breaks
        // the picture replaces it.
        const bool unreachable = !download.error().empty() && download.status() < 400;
        // With a cached copy on show, a transfer error with a status below 400 keeps it. A 404
        // reported as an error, or a 200 whose body does not decode, puts the error placeholder in
        // its place.
        if (!(p.showing_cached && unreachable)) target->set_picture(p.request.error_placeholder);
        return;
    }
    // Reached only after a successful decode, so a broken body never enters the cache. take_body()
    // has to come after decode() has read the body.
    if (p.request.cache && cache_)
        cache_->store(address, {download.take_body(), download.header("ETag"), download.header("Last-Modified")});
    target->set_picture(std::move(picture));
}

}  // namespace qm
