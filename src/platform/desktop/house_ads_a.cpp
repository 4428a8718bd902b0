#include "platform/desktop/house_ads_a.h"

#include <nlohmann/json.hpp>

#include "platform/core/log.h"
#include "platform/net/url_text.h"
#include "platform/net/redact.h"

namespace qm {

namespace {
// The error codes a listener receives.
constexpr int not_initialized = 1, network_error = 2, not_ready = 3, show_error = 4;
}  // namespace

std::string house_ad_page(const std::string& description, const char* key, const std::string& id,
                          const HouseAdLimits& limits, std::string* why) {
    auto refuse = [why](std::string text) {
        if (why) *why = "the description is not usable: " + std::move(text);
        return std::string();
    };
    if (description.size() > limits.max_description_bytes)
        return refuse("more than " + std::to_string(limits.max_description_bytes) + " bytes");
    const auto doc = nlohmann::json::parse(description, nullptr, false);
    if (!doc.is_object()) return refuse("not a JSON object");
    if (auto it = doc.find(key); it != doc.end() && !(it->is_string() && it->get<std::string>() == id))
        return refuse(std::string("its \"") + key + "\" is not " + id);
    if (auto it = doc.find("creative"); it != doc.end() && !it->is_string())
        return refuse("its \"creative\" is not a text");
    const auto page = doc.find("page");
    if (page == doc.end() || !page->is_string()) return refuse("no \"page\" text");
    const std::string address = page->get<std::string>();
    if (address.rfind("http://", 0) != 0 && address.rfind("https://", 0) != 0)
        return refuse("its \"page\" is not an http or https address");
    if (address.size() > limits.max_creative_bytes)
        return refuse("its creative is more than " + std::to_string(limits.max_creative_bytes) + " bytes");
    return address;
}

bool house_ad_bad_answer(const HttpRequest& request) { return request.status() >= 200 && request.status() < 300; }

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
    HttpRequestOptions options;
    options.max_body_bytes = limits.max_description_bytes;
    requests_.push_back({http_.get(address, options), std::move(done)});
}

void HouseAdNetworkA::note_error(const std::string& what, const HttpRequest& request) {
    last_error_ = what + ": " + redact_text(request.error());
}

void HouseAdNetworkA::initialize(const std::string& game_id, bool test_mode, InitializationListenerA* listener) {
    game_id_ = game_id;
    if (initialized_) {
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
        std::string why;
        std::string page = r.error().empty() ? house_ad_page(r.text(), "placement", placement, limits, &why) : "";
        if (page.empty()) {
            if (r.error().empty())
                last_error_ = "load " + placement + ": " + why;
            else
                note_error("load " + placement, r);
            if (house_ad_bad_answer(r)) debug_warning("house ads: network A: " + last_error_);
            if (listening(listener)) listener->OnAdsFailedToLoad(placement, network_error, last_error_);
            return;
        }
        loaded_[placement] = page;
        if (listening(listener)) listener->OnAdsAdLoaded(placement);
    });
}

void HouseAdNetworkA::show(const std::string& placement, ShowListenerA* listener) {
    auto it = loaded_.find(placement);
    auto* overlay = static_cast<GtkOverlay*>(g_weak_ref_get(&overlay_));
    if (screen_ || it == loaded_.end() || !overlay) {
        if (overlay) g_object_unref(overlay);
        const std::string why = screen_ ? "an ad is on screen already" : "the placement is not ready";
        later([this, placement, listener, why] {
            if (listening(listener)) listener->OnAdsShowFailure(placement, not_ready, why);
        });
        return;
    }
    const std::string page = it->second;
    loaded_.erase(it);  // a shown ad is used up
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
    screen_->load(page);
}

void HouseAdNetworkA::banner_show(const std::string& placement, const BannerOptionsA&) {
    banner_wanted_ = true;
    if (banner_) {
        gtk_widget_set_visible(GTK_WIDGET(banner_->view()), TRUE);
        return;
    }
    fetch(base_ + "/ads/a/placement?id=" + percent_encode(placement), [this, placement](HttpRequest& r) {
        std::string why;
        std::string page = r.error().empty() ? house_ad_page(r.text(), "placement", placement, limits, &why) : "";
        if (page.empty()) {
            if (r.error().empty())
                last_error_ = "banner " + placement + ": " + why;
            else
                note_error("banner " + placement, r);
            if (house_ad_bad_answer(r)) debug_warning("house ads: network A: " + last_error_);
            return;
        }
        auto* overlay = static_cast<GtkOverlay*>(g_weak_ref_get(&overlay_));
        if (!overlay || banner_) {
            if (overlay) g_object_unref(overlay);
            return;
        }
        banner_ = std::make_unique<HouseAdView>(overlay, HouseAdView::Kind::banner, HouseAdView::Events{});
        g_object_unref(overlay);
        banner_->load(page);
        if (!banner_wanted_) banner_->hide();
    });
}

// The house banner has one place: the top left, where the hub asks for it.
void HouseAdNetworkA::banner_set_position(BannerPositionA) {}

void HouseAdNetworkA::banner_hide(bool destroy) {
    banner_wanted_ = false;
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
    for (Pending& p : finished) p.done(*p.request);
    std::vector<std::function<void()>> events;
    events.swap(events_);
    for (auto& e : events) e();
}

std::string HouseAdNetworkA::describe() const {
    std::string placements;
    for (const auto& [placement, page] : loaded_) placements += (placements.empty() ? "" : ", ") + placement;
    return "Network A (placements)\n"
           "  game id: " + (game_id_.empty() ? std::string("(none yet)") : game_id_) + "\n" +
           "  initialized: " + (initialized_ ? "yes" : initializing_ ? "initializing" : "no") + "\n" +
           "  loaded: " + (placements.empty() ? std::string("nothing") : placements) + "\n" +
           "  on screen: " + (screen_ ? "an ad" : banner_ && banner_wanted_ ? "the banner" : "nothing") + "\n" +
           "  last error: " + (last_error_.empty() ? std::string("none") : last_error_) + "\n";
}

}  // namespace qm
