/*
 * Fetches and plays the ads of network A. A load is a chain of requests: the placement's
 * description, the page it names, then the page's icon if it has one. The result waits in loaded_
 * until show takes it out and gives it to a full-window screen. fetch queues a request with its
 * completion, and poll runs the completions, so no load finishes unless poll is called. initialize
 * has to succeed before load sends anything. Screen events go to listeners through the main queue,
 * while request completions call them straight from poll.
 */
#include "platform/ads/house_ads_a.h"

#include <nlohmann/json.hpp>

#include "platform/core/log.h"
#include "platform/net/url_text.h"
#include "platform/net/redact.h"
#include "platform/settings/settings.h"

namespace qm {

namespace {

// Where the value of a query's `key` lies in `address` (start and length), if it has one.
bool query_value_at(const std::string& address, const std::string& key, std::size_t& at, std::size_t& length) {
    // In "p?a=1&icon=x" with the key "icon", the first parameter starts at 2 and does not match;
    // the next starts at 6, so `at` is 6 + 4 + 1 = 11 and `length` is 12 - 11 = 1. Comparing with
    // the "=" included keeps "icons=x" from matching. `at` and `length` are left untouched when
    // the answer is false.
    const std::size_t query = address.find('?');
    if (query == std::string::npos) return false;
    for (std::size_t start = query + 1; start < address.size();) {
        std::size_t end = address.find('&', start);
        if (end == std::string::npos) end = address.size();
        if (address.compare(start, key.size() + 1, key + "=") == 0) {
            at = start + key.size() + 1;
            length = end - at;
            return true;
        }
        start = end + 1;
    }
    return false;
}

// Judged by the address's ending alone, in lower case; an address with another ending is given as
// a PNG.
std::string picture_type(const std::string& address) {
    if (address.ends_with(".jpg") || address.ends_with(".jpeg")) return "image/jpeg";
    if (address.ends_with(".svg")) return "image/svg+xml";
    return "image/png";
}

}  // namespace

// The query holds the icon's address percent-encoded, so it is decoded here into an address that
// can be fetched as it is.
std::string house_ad_icon(const std::string& page) {
    std::size_t at = 0, length = 0;
    return query_value_at(page, "icon", at, length) ? percent_decode(std::string_view(page).substr(at, length)) : "";
}

std::string with_icon_data(const std::string& page, const std::string& bytes) {
    std::size_t at = 0, length = 0;
    if (bytes.empty() || !query_value_at(page, "icon", at, length)) return page;
    std::string out = page;
    // Only the value between `at` and `at + length` is replaced, so the other parameters keep
    // their text. The data address is encoded again because base64 may contain "+", "/" and "=",
    // which have meanings of their own in a query. The picture's type comes from the old icon
    // address, read from `page` and not from `out`.
    out.replace(at, length,
                percent_encode("data:" + picture_type(house_ad_icon(page)) + ";base64," + base64_encode(bytes)));
    return out;
}

std::string house_ad_page(const std::string& description, const char* key, const std::string& id,
                          const HouseAdLimits& limits, std::string* why) {
    // Each refusal returns an empty string, which callers take as the failure; the reason is
    // written only when the caller passed a `why`.
    auto refuse = [why](std::string text) {
        if (why) *why = "the description is not usable: " + std::move(text);
        return std::string();
    };
    if (description.size() > limits.max_description_bytes)
        return refuse("more than " + std::to_string(limits.max_description_bytes) + " bytes");
    // With exceptions turned off, text that does not parse gives a discarded value, which is not
    // an object and so is refused by the next line.
    const auto doc = nlohmann::json::parse(description, nullptr, false);
    if (!doc.is_object()) return refuse("not a JSON object");
    // A description without the key is accepted; one that has it must hold exactly the id asked
    // for, as a string. An answer for another placement is refused here.
    if (auto it = doc.find(key); it != doc.end() && !(it->is_string() && it->get<std::string>() == id))
        return refuse(std::string("its \"") + key + "\" is not " + id);
    if (auto it = doc.find("creative"); it != doc.end() && !it->is_string())
        return refuse("its \"creative\" is not a text");
    const auto page = doc.find("page");
    if (page == doc.end() || !page->is_string()) return refuse("no \"page\" text");
    const std::string address = page->get<std::string>();
    // rfind with position 0 can match only at the start, so this is a prefix test.
    if (address.rfind("http://", 0) != 0 && address.rfind("https://", 0) != 0)
        return refuse("its \"page\" is not an http or https address");
    // The cap is for the address as the server sent it, before with_icon_data makes it longer.
    if (address.size() > limits.max_creative_bytes)
        return refuse("its creative is more than " + std::to_string(limits.max_creative_bytes) + " bytes");
    return address;
}

// Completions ask this after a failure: a status from 200 to 299 then means the server did answer,
// but with something that could not be used.
bool house_ad_bad_answer(const HttpRequest& request) { return request.status() >= 200 && request.status() < 300; }

HouseAdLimits house_ad_limits(const Settings& settings) {
    HouseAdLimits limits;
    // The struct's own defaults, 16384 and 4096 bytes, are handed to the settings as the fallback
    // values. The settings deal in doubles, which hold whole numbers of this size exactly.
    limits.max_description_bytes = static_cast<std::uint64_t>(settings.get_number(
        "max_ad_description_bytes", static_cast<double>(limits.max_description_bytes)));
    limits.max_creative_bytes = static_cast<std::size_t>(
        settings.get_number("max_ad_creative_bytes", static_cast<double>(limits.max_creative_bytes)));
    return limits;
}

HouseAdNetworkA::HouseAdNetworkA(Http& http, MainQueue& main, HouseAdScreens screens, std::string base)
    : http_(http), main_(main.sender()), screens_(std::move(screens)), base_(std::move(base)) {}

HouseAdNetworkA::~HouseAdNetworkA() {
    // The screens go while the queue sender and the listener tokens, which their event callbacks
    // use, still exist.
    screen_.reset();
    banner_.reset();
}

// Returns at once; `done` runs in a later poll, whether the request succeeded or failed, so it has
// to look at error() itself. The description cap applies to each body fetched this way, page
// documents and icons included.
void HouseAdNetworkA::fetch(const std::string& address, std::function<void(HttpRequest&)> done) {
    HttpRequestOptions options;
    options.max_body_bytes = limits.max_description_bytes;
    requests_.push_back({http_.get(address, options), std::move(done)});
}

// The error is redacted before it is stored, since last_error_ is passed on to listeners and shown
// by describe.
void HouseAdNetworkA::note_error(const std::string& what, const HttpRequest& request) {
    last_error_ = what + ": " + redact_text(request.error());
}

void HouseAdNetworkA::initialize(const std::string& game_id, bool test_mode, InitializationListenerA* listener) {
    game_id_ = game_id;
    // Callbacks keep this handle instead of the raw pointer and test get() each time, because the
    // listener may be forgotten before the answer comes.
    auto held = listeners_.hold(listener);
    if (initialized_) {
        // Posted, so that the listener is not called from inside initialize.
        later([held] {
            if (auto* l = held.get()) l->OnInitializationComplete();
        });
        return;
    }
    initializing_ = true;
    // An answer without an error is enough to count as initialized; its body is not read. After a
    // failure initialized_ stays false, so a new call sends the request again.
    fetch(base_ + "/ads/a/init?game_id=" + percent_encode(game_id) + "&test=" + (test_mode ? "true" : "false"),
          [this, held](HttpRequest& r) {
              initializing_ = false;
              if (r.error().empty()) {
                  initialized_ = true;
                  if (auto* l = held.get()) l->OnInitializationComplete();
              } else {
                  note_error("initialize", r);
                  if (auto* l = held.get()) l->OnInitializationFailed(AdError::no_fill, last_error_);
              }
          });
}

void HouseAdNetworkA::load(const std::string& placement, LoadListenerA* listener) {
    auto held = listeners_.hold(listener);
    if (!initialized_) {
        later([placement, held] {
            if (auto* l = held.get()) l->OnAdsFailedToLoad(placement, AdError::not_initialized, "not initialized");
        });
        return;
    }
    fetch(base_ + "/ads/a/placement?id=" + percent_encode(placement), [this, placement, held](HttpRequest& r) {
        std::string why;
        std::string page = r.error().empty() ? house_ad_page(r.text(), "placement", placement, limits, &why) : "";
        // An empty page stands for both kinds of failure: the request's own error, or a
        // description that house_ad_page refused with a reason in `why`.
        if (page.empty()) {
            if (r.error().empty())
                last_error_ = "load " + placement + ": " + why;
            else
                note_error("load " + placement, r);
            if (house_ad_bad_answer(r)) debug_warning("house ads: network A: " + last_error_);
            if (auto* l = held.get()) l->OnAdsFailedToLoad(placement, AdError::no_fill, last_error_);
            return;
        }
        keep_creative(placement, page, held);
    });
}

// The page's document, then the creative's icon (into the address as a data address); the load succeeds only
// with the document kept. An icon that does not come leaves its address as it was.
void HouseAdNetworkA::keep_creative(const std::string& placement, const std::string& page,
                                    ListenerTokens::Held<LoadListenerA> held) {
    fetch(page, [this, placement, page, held](HttpRequest& r) {
        if (!r.error().empty()) {
            note_error("load " + placement, r);
            if (auto* l = held.get()) l->OnAdsFailedToLoad(placement, AdError::no_fill, last_error_);
            return;
        }
        // `r` is valid only during this completion, so the text is stored in a Creative before the
        // icon is fetched.
        Creative creative{page, r.text()};
        const std::string icon = house_ad_icon(page);
        if (icon.empty()) {
            // Loading a placement again replaces the ad kept for it.
            loaded_[placement] = std::move(creative);
            if (auto* l = held.get()) l->OnAdsAdLoaded(placement);
            return;
        }
        // The lambda is mutable so that its own copy of the creative can be changed and then moved
        // into loaded_.
        fetch(icon, [this, placement, creative, held](HttpRequest& picture) mutable {
            if (picture.error().empty()) creative.address = with_icon_data(creative.address, picture.text());
            loaded_[placement] = std::move(creative);
            if (auto* l = held.get()) l->OnAdsAdLoaded(placement);
        });
    });
}

void HouseAdNetworkA::show(const std::string& placement, ShowListenerA* listener) {
    auto it = loaded_.find(placement);
    auto held = listeners_.hold(listener);
    if (screen_ || it == loaded_.end() || !screens_) {
        const std::string why = screen_ ? "an ad is on screen already" : "the placement is not ready";
        later([placement, held, why] {
            if (auto* l = held.get()) l->OnAdsShowFailure(placement, AdError::not_ready, why);
        });
        return;
    }
    // Copied before the erase, which ends the life of what `it` points to. The ad counts as used
    // even if no window can be made below, so the placement then needs a new load.
    const Creative creative = it->second;
    loaded_.erase(it);  // a shown ad is used up
    HouseAdScreen::Events events;
    events.started = [this, placement, held] {
        later([placement, held] {
            if (auto* l = held.get()) l->OnAdsShowStart(placement);
        });
    };
    events.clicked = [this, placement, held] {
        later([placement, held] {
            if (auto* l = held.get()) l->OnAdsShowClick(placement);
        });
    };
    events.finished = [this, placement, held](bool skipped) {
        // Resetting screen_ at once would destroy the screen in the middle of its own callback, so
        // it is left to a posted task. There it goes before the listener is told, so a listener
        // that calls show again from OnAdsShowComplete does not find the old ad in the way.
        later([this, placement, held, skipped] {
            screen_.reset();
            if (auto* l = held.get())
                l->OnAdsShowComplete(placement, skipped ? ShowCompletionState::skipped : ShowCompletionState::completed);
        });
    };
    events.failed = [this, placement, held](const std::string& message, bool after_start) {
        later([this, placement, held, message, after_start] {
            screen_.reset();
            last_error_ = "show " + placement + ": " + redact_text(message);
            auto* l = held.get();
            if (!l) return;
            // Once on screen an ad can only end: with no clear outcome, the third completion state.
            if (after_start)
                l->OnAdsShowComplete(placement, ShowCompletionState::unknown);
            else
                l->OnAdsShowFailure(placement, AdError::show_failed, last_error_);
        });
    };
    screen_ = screens_(HouseAdScreen::Kind::full_window, std::move(events));
    if (!screen_) {
        later([placement, held] {
            if (auto* l = held.get()) l->OnAdsShowFailure(placement, AdError::show_failed, "no window to show it in");
        });
        return;
    }
    screen_->load_kept(creative.html, creative.address);
}

void HouseAdNetworkA::banner_show(const std::string& placement, const BannerOptionsA&) {
    banner_wanted_ = true;
    if (banner_) {
        // The existing banner is shown again without a new request.
        banner_->reveal();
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
        // Two calls before the first answer send two requests; the first usable page makes the
        // banner, and the later one finds it and stops here.
        if (!screens_ || banner_) return;
        banner_ = screens_(HouseAdScreen::Kind::banner, HouseAdScreen::Events{});
        if (!banner_) return;
        banner_->load(page);
        // banner_hide may have been called while the request ran. The banner is then kept but
        // hidden, ready for the next banner_show to reveal.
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
    assert_main_thread("ad network A's notifications");
    // Finished requests are moved out before any completion runs, because a completion may call
    // fetch, which adds to requests_ and would invalidate the iterator. Requests added that way
    // wait for a later poll, so a load with an icon takes at least three.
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
}

std::string HouseAdNetworkA::describe() const {
    std::string placements;
    // The creative is not shown, only the placement names, in the map's sorted order.
    for (const auto& [placement, creative] : loaded_) placements += (placements.empty() ? "" : ", ") + placement;
    return "Network A (placements)\n"
           "  game id: " + (game_id_.empty() ? std::string("(none yet)") : game_id_) + "\n" +
           "  initialized: " + (initialized_ ? "yes" : initializing_ ? "initializing" : "no") + "\n" +
           "  loaded: " + (placements.empty() ? std::string("nothing") : placements) + "\n" +
           "  on screen: " + (screen_ ? "an ad" : banner_ && banner_wanted_ ? "the banner" : "nothing") + "\n" +
           "  last error: " + (last_error_.empty() ? std::string("none") : last_error_) + "\n";
}

}  // namespace qm
