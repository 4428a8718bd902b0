/*
 * Runs an ad network over HTTP: initialize, then load, which keeps an ad's page and icon in
 * memory, then show, which uses that copy up in a full-window view. Requests wait in requests_ and
 * view reports in events_, and poll works through both, so listeners are called from there and not
 * from inside the call that caused the news. Each delivery first checks that the listener has not
 * been forgotten meanwhile. The banner goes its own way: it is fetched when asked for and loaded
 * straight from the server.
 */
#include "platform/desktop/house_ads_a.h"

#include <nlohmann/json.hpp>

#include "platform/net/url_text.h"
#include "platform/net/redact.h"

namespace qm {

namespace {
// The error codes a listener receives.
constexpr int not_initialized = 1, network_error = 2, not_ready = 3, show_error = 4;

// Where the value of a query's `key` lies in `address` (start and length), if it has one.
bool query_value_at(const std::string& address, const std::string& key, std::size_t& at, std::size_t& length) {
    const std::size_t query = address.find('?');
    if (query == std::string::npos) return false;
    for (std::size_t start = query + 1; start < address.size();) {
        std::size_t end = address.find('&', start);
        if (end == std::string::npos) end = address.size();
        // Compared only where a parameter starts and with its "=", so "icon" matches neither
        // "lexicon=" nor "icons=". In "/a?id=7&icon=p.png" the second round starts at 8, giving at
        // 13 and length 5.
        if (address.compare(start, key.size() + 1, key + "=") == 0) {
            at = start + key.size() + 1;
            length = end - at;
            return true;
        }
        start = end + 1;
    }
    return false;
}

// Judged by the address's ending alone, not by the bytes; an unknown ending counts as PNG.
std::string picture_type(const std::string& address) {
    if (address.ends_with(".jpg") || address.ends_with(".jpeg")) return "image/jpeg";
    if (address.ends_with(".svg")) return "image/svg+xml";
    return "image/png";
}

}  // namespace

std::string house_ad_icon(const std::string& page) {
    std::size_t at = 0, length = 0;
    // Decoded only after it is cut out, so an encoded "&" inside the icon's address does not end
    // the value early.
    return query_value_at(page, "icon", at, length) ? percent_decode(std::string_view(page).substr(at, length)) : "";
}

std::string with_icon_data(const std::string& page, const std::string& bytes) {
    std::size_t at = 0, length = 0;
    if (bytes.empty() || !query_value_at(page, "icon", at, length)) return page;
    gchar* encoded = g_base64_encode(reinterpret_cast<const guchar*>(bytes.data()), bytes.size());
    std::string out = page;
    // Base64 text can hold "+", "/" and "=", which have meanings of their own in a query, hence
    // the encoding. The type is taken from `page`, which still has the icon's original address.
    out.replace(at, length, percent_encode("data:" + picture_type(house_ad_icon(page)) + ";base64," + encoded));
    g_free(encoded);
    return out;
}

std::string house_ad_page(const std::string& description) {
    // With exceptions off, bad JSON gives a discarded value, which is not an object. A missing
    // "page" is added as null by the [] access and so fails the string test.
    auto doc = nlohmann::json::parse(description, nullptr, false);
    if (!doc.is_object() || !doc["page"].is_string()) return {};
    std::string page = doc["page"].get<std::string>();
    return page.rfind("http://", 0) == 0 || page.rfind("https://", 0) == 0 ? page : std::string();
}

HouseAdNetworkA::HouseAdNetworkA(Http& http, GtkOverlay* overlay, std::string base)
    : http_(http), base_(std::move(base)) {
    g_weak_ref_init(&overlay_, overlay);
}

HouseAdNetworkA::~HouseAdNetworkA() {
    screen_.reset();
    banner_.reset();
    g_weak_ref_clear(&overlay_);
}

void HouseAdNetworkA::fetch(const std::string& address, std::function<void(HttpRequest&)> done) {
    requests_.push_back({http_.get(address), std::move(done)});
}

void HouseAdNetworkA::note_error(const std::string& what, const HttpRequest& request) {
    // This text reaches listeners and describe(), so the request's error is redacted first.
    last_error_ = what + ": " + redact_text(request.error());
}

void HouseAdNetworkA::initialize(const std::string& game_id, bool test_mode, InitializationListenerA* listener) {
    game_id_ = game_id;
    if (initialized_) {
        // No second request is made; the answer is queued so that the listener is not called from
        // inside initialize.
        later([this, listener] {
            if (listening(listener)) listener->OnInitializationComplete();
        });
        return;
    }
    initializing_ = true;
    fetch(base_ + "/ads/a/init?game_id=" + percent_encode(game_id) + "&test=" + (test_mode ? "true" : "false"),
          [this, listener](HttpRequest& r) {
              initializing_ = false;
              if (r.error().empty()) {
                  initialized_ = true;
                  if (listening(listener)) listener->OnInitializationComplete();
              } else {
                  note_error("initialize", r);
                  if (listening(listener)) listener->OnInitializationFailed(network_error, last_error_);
              }
          });
}

void HouseAdNetworkA::load(const std::string& placement, LoadListenerA* listener) {
    if (!initialized_) {
        later([this, placement, listener] {
            if (listening(listener)) listener->OnAdsFailedToLoad(placement, not_initialized, "not initialized");
        });
        return;
    }
    fetch(base_ + "/ads/a/placement?id=" + percent_encode(placement), [this, placement, listener](HttpRequest& r) {
        std::string page = r.error().empty() ? house_ad_page(r.text()) : std::string();
        if (page.empty()) {
            // An empty page has two causes: the request failed and has its own error, or it
            // succeeded with a description that house_ad_page refused, which needs a text of its
            // own.
            if (r.error().empty())
                last_error_ = "load " + placement + ": an unusable description";
            else
                note_error("load " + placement, r);
            if (listening(listener)) listener->OnAdsFailedToLoad(placement, network_error, last_error_);
            return;
        }
        keep_creative(placement, page, listener);
    });
}

// The page's document, then the creative's icon (into the address as a data address); the load succeeds only
// with the document kept. An icon that does not come leaves its address as it was.
void HouseAdNetworkA::keep_creative(const std::string& placement, const std::string& page, LoadListenerA* listener) {
    // This runs inside poll, and a request added there is first looked at by the next poll. A load
    // with an icon therefore takes at least three polls: description, document, picture.
    fetch(page, [this, placement, page, listener](HttpRequest& r) {
        if (!r.error().empty()) {
            note_error("load " + placement, r);
            if (listening(listener)) listener->OnAdsFailedToLoad(placement, network_error, last_error_);
            return;
        }
        Creative creative{page, r.text()};
        const std::string icon = house_ad_icon(page);
        if (icon.empty()) {
            loaded_[placement] = std::move(creative);
            if (listening(listener)) listener->OnAdsAdLoaded(placement);
            return;
        }
        // The callback has its own copy of the creative, since the outer one is gone by the time
        // the picture arrives; it is mutable so that the copy can be changed and moved into
        // loaded_.
        fetch(icon, [this, placement, creative, listener](HttpRequest& picture) mutable {
            if (picture.error().empty()) creative.address = with_icon_data(creative.address, picture.text());
            loaded_[placement] = std::move(creative);
            if (listening(listener)) listener->OnAdsAdLoaded(placement);
        });
    });
}

void HouseAdNetworkA::show(const std::string& placement, ShowListenerA* listener) {
    auto it = loaded_.find(placement);
    // g_weak_ref_get returns a strong reference, or null once the overlay is gone, so each path
    // out of here has to release it. The view keeps only a weak one of its own.
    auto* overlay = static_cast<GtkOverlay*>(g_weak_ref_get(&overlay_));
    if (screen_ || it == loaded_.end() || !overlay) {
        if (overlay) g_object_unref(overlay);
        const std::string why = screen_ ? "an ad is on screen already" : "the placement is not ready";
        later([this, placement, listener, why] {
            if (listening(listener)) listener->OnAdsShowFailure(placement, not_ready, why);
        });
        return;
    }
    // Copied first, because erasing the entry destroys what `it` points to.
    const Creative creative = it->second;
    loaded_.erase(it);  // a shown ad is used up
    // The view raises these from inside WebKit's signals. Queuing them means that screen_ is reset
    // in poll, not while the view is still running its own handler.
    HouseAdView::Events events;
    events.started = [this, placement, listener] {
        later([this, placement, listener] {
            if (listening(listener)) listener->OnAdsShowStart(placement);
        });
    };
    events.clicked = [this, placement, listener] {
        later([this, placement, listener] {
            if (listening(listener)) listener->OnAdsShowClick(placement);
        });
    };
    events.finished = [this, placement, listener](bool skipped) {
        later([this, placement, listener, skipped] {
            // Let go before the listener is told, so that it can show another loaded ad straight
            // from the callback.
            screen_.reset();
            if (listening(listener))
                listener->OnAdsShowComplete(placement, skipped ? ShowCompletionState::skipped : ShowCompletionState::completed);
        });
    };
    events.failed = [this, placement, listener](const std::string& message, bool after_start) {
        later([this, placement, listener, message, after_start] {
            screen_.reset();
            last_error_ = "show " + placement + ": " + redact_text(message);
            if (!listening(listener)) return;
            // Once on screen an ad can only end: with no clear outcome, the third completion state.
            if (after_start)
                listener->OnAdsShowComplete(placement, ShowCompletionState::unknown);
            else
                listener->OnAdsShowFailure(placement, show_error, last_error_);
        });
    };
    screen_ = std::make_unique<HouseAdView>(overlay, HouseAdView::Kind::full_window, std::move(events));
    g_object_unref(overlay);
    screen_->load_kept(creative.html, creative.address);
}

void HouseAdNetworkA::banner_show(const std::string& placement, const BannerOptionsA&) {
    banner_wanted_ = true;
    if (banner_) {
        gtk_widget_set_visible(GTK_WIDGET(banner_->view()), TRUE);
        return;
    }
    fetch(base_ + "/ads/a/placement?id=" + percent_encode(placement), [this, placement](HttpRequest& r) {
        std::string page = r.error().empty() ? house_ad_page(r.text()) : std::string();
        if (page.empty()) {
            note_error("banner " + placement, r);
            return;
        }
        auto* overlay = static_cast<GtkOverlay*>(g_weak_ref_get(&overlay_));
        // Two banner_show calls before the first answer start two requests; the later answer finds
        // the banner made and stops here.
        if (!overlay || banner_) {
            if (overlay) g_object_unref(overlay);
            return;
        }
        banner_ = std::make_unique<HouseAdView>(overlay, HouseAdView::Kind::banner, HouseAdView::Events{});
        g_object_unref(overlay);
        banner_->load(page);
        // banner_hide may have come while the request was under way. The banner is then made but
        // kept hidden, and the next banner_show only has to make it visible.
        if (!banner_wanted_) banner_->hide();
    });
}

// The house banner has one place: the top left, where the hub asks for it.
void HouseAdNetworkA::banner_set_position(BannerPositionA) {}

void HouseAdNetworkA::banner_hide(bool destroy) {
    banner_wanted_ = false;
    // Destroying makes the next banner_show fetch the placement again; hiding keeps the loaded
    // view for reuse.
    if (destroy)
        banner_.reset();
    else if (banner_)
        banner_->hide();
}

void HouseAdNetworkA::poll() {
    std::vector<Pending> finished;
    for (auto it = requests_.begin(); it != requests_.end();) {
        if (it->request->done()) {
            finished.push_back(std::move(*it));
            it = requests_.erase(it);
        } else {
            ++it;
        }
    }
    // The finished requests were moved out first because these callbacks may call fetch, which
    // grows requests_ and would invalidate an iterator over it.
    for (Pending& p : finished) p.done(*p.request);
    std::vector<std::function<void()>> events;
    // Swapped out for the same reason: a listener may queue more events while these run, and those
    // wait for the next poll. Events queued by the request callbacks above still go out in this
    // one.
    events.swap(events_);
    for (auto& e : events) e();
}

std::string HouseAdNetworkA::describe() const {
    std::string placements;
    // The map keeps placements in order of name, so the list reads the same however they were
    // loaded.
    for (const auto& [placement, creative] : loaded_) placements += (placements.empty() ? "" : ", ") + placement;
    return "Network A (placements)\n"
           "  game id: " + (game_id_.empty() ? std::string("(none yet)") : game_id_) + "\n" +
           "  initialized: " + (initialized_ ? "yes" : initializing_ ? "initializing" : "no") + "\n" +
           "  loaded: " + (placements.empty() ? std::string("nothing") : placements) + "\n" +
           "  on screen: " + (screen_ ? "an ad" : banner_ && banner_wanted_ ? "the banner" : "nothing") + "\n" +
           "  last error: " + (last_error_.empty() ? std::string("none") : last_error_) + "\n";
}

}  // namespace qm
