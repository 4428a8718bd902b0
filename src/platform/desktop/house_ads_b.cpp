/*
 * Loads ads by unit from the content server and shows them in WebKit views, with the work split
 * over three threads. The main thread owns the views, the loads worker makes the HTTP requests,
 * and the events worker runs the handlers that shows post. A load fetches the unit's page, keeps
 * it with its icon in kept_ and tells the ad object; a show goes through show_page, which allows
 * one full-window ad at a time. Workers hand view work back through run_on_main_thread, and poll
 * carries it out. mutex_ guards the queues, the kept pages and the state texts.
 */
#include "platform/desktop/house_ads_b.h"

#include <chrono>
#include <optional>

#include "platform/desktop/house_ads_a.h"
#include "platform/net/url_text.h"
#include "platform/net/redact.h"

namespace qm {

namespace {
// not_ready covers both an ad without a page and a screen already taken; show_error is for a page
// that failed before it started.
constexpr int network_error = 2, not_ready = 3, show_error = 4;

// Calls a handler the hub set, on the worker; the handler is copied first, since it may replace the ad.
template <class F, class... A>
void fire(const F& handler, A... args) {
    // Arguments are taken by value as well, and a handler the hub never set is passed over.
    F copy = handler;
    if (copy) copy(args...);
}
}  // namespace

// ---- the ad objects ----

class HouseAdNetworkB::Rewarded : public RewardedAdB, public std::enable_shared_from_this<Rewarded> {
public:
    Rewarded(HouseAdNetworkB& owner, std::string unit) : owner_(owner), unit_(std::move(unit)) {}

    // The queued task holds only a weak pointer until it runs, so an ad let go before its turn is
    // skipped without a request. Once locked, self keeps the ad alive through the fetch. The load
    // handlers run on the loads worker, so a slow one delays the loads queued behind it.
    void load(const AdRequestB&) override {
        std::weak_ptr<Rewarded> weak = shared_from_this();
        owner_.post_load([this, weak] {
            auto self = weak.lock();
            if (!self) return;
            AdErrorB error;
            std::string page = owner_.fetch_page(unit_, error);
            {
                std::lock_guard lock(owner_.mutex_);
                page_ = page;
            }
            if (page.empty()) {
                fire(OnAdFailedToLoad, error);
                return;
            }
            // Set after page_ is stored, so a show that sees the flag also finds the page.
            loaded_ = true;
            fire(OnAdLoaded);
        });
    }
    bool is_loaded() const override { return loaded_; }
    const std::string& unit() const { return unit_; }
    void show() override {
        std::weak_ptr<Rewarded> weak = shared_from_this();
        std::string page;
        {
            std::lock_guard lock(owner_.mutex_);
            page = page_;
        }
        // The flag alone is not enough, because a failed load stores an empty page.
        if (!loaded_ || page.empty()) {
            // Posted and not called here, so that the hub's handler does not run inside its own
            // call to show.
            owner_.post([weak] {
                if (auto self = weak.lock()) fire(self->OnAdFailedToShow, AdErrorB{not_ready, "The ad is not ready."});
            });
            return;
        }
        // These handlers hold the ad weakly: if the hub lets it go during the show, the remaining
        // events, the reward included, are dropped.
        HouseAdView::Events events;
        events.started = [weak] {
            if (auto self = weak.lock()) fire(self->OnAdOpening);
        };
        // Both calls are made in one worker task, so the reward comes before the close. Watched to
        // the end, the ad gives OnUserEarnedReward and then OnAdClosed; skipped, it gives
        // OnAdClosed alone.
        events.finished = [weak](bool skipped) {
            auto self = weak.lock();
            if (!self) return;
            // A rewarded ad pays only when watched to its end.
            if (!skipped) fire(self->OnUserEarnedReward, RewardB{"walkthrough", 1});
            fire(self->OnAdClosed);
        };
        events.failed = [weak](const std::string& message, bool after_start) {
            auto self = weak.lock();
            if (!self) return;
            // An ad that was on screen closes, unpaid; one that never showed failed to show.
            if (after_start)
                fire(self->OnAdClosed);
            else
                fire(self->OnAdFailedToShow, AdErrorB{show_error, message});
        };
        if (!owner_.show_page(page, std::move(events))) {
            owner_.post([weak] {
                if (auto self = weak.lock()) fire(self->OnAdFailedToShow, AdErrorB{not_ready, "An ad is on screen already."});
            });
            return;
        }
        // Only an accepted show uses the ad up; one refused because another ad has the screen
        // stays loaded and can be shown later.
        loaded_ = false;  // a shown ad is used up
    }

private:
    HouseAdNetworkB& owner_;
    std::string unit_;
    std::string page_;  // guarded by the owner's mutex
    // Atomic because the loads worker sets it while show and is_loaded read it on the caller's
    // thread.
    std::atomic<bool> loaded_{false};
};

// Made only once its page has been fetched, so it needs no loaded flag, and its page, being const,
// is read without the lock.
class HouseAdNetworkB::Interstitial : public RewardedInterstitialAdB,
                                      public std::enable_shared_from_this<Interstitial> {
public:
    Interstitial(HouseAdNetworkB& owner, std::string unit, std::string page)
        : owner_(owner), unit_(std::move(unit)), page_(std::move(page)) {}
    const std::string& unit() const { return unit_; }

    // Our house network lets a held ad be shown again.
    void show(std::function<void(const RewardB&)> user_earned_reward) override {
        // As with a rewarded ad, the object must be held until the ad ends, or its callbacks and
        // the reward are dropped.
        std::weak_ptr<Interstitial> weak = shared_from_this();
        HouseAdView::Events events;
        events.started = [weak] {
            if (auto self = weak.lock()) fire(self->OnAdDidPresentFullScreenContent);
        };
        events.finished = [weak, user_earned_reward](bool skipped) {
            auto self = weak.lock();
            if (!self) return;
            if (!skipped && user_earned_reward) user_earned_reward(RewardB{"walkthrough", 1});
            fire(self->OnAdDidDismissFullScreenContent);
        };
        events.failed = [weak](const std::string& message, bool after_start) {
            auto self = weak.lock();
            if (!self) return;
            if (after_start)
                fire(self->OnAdDidDismissFullScreenContent);
            else
                fire(self->OnAdFailedToPresentFullScreenContent, AdErrorB{show_error, message});
        };
        if (!owner_.show_page(page_, std::move(events)))
            owner_.post([weak] {
                if (auto self = weak.lock())
                    fire(self->OnAdFailedToPresentFullScreenContent, AdErrorB{not_ready, "An ad is on screen already."});
            });
    }

private:
    HouseAdNetworkB& owner_;
    const std::string unit_;
    const std::string page_;
};

// Holds no view itself: the view lives in the owner's banners_ under this banner's id, where
// destroy and the state text find it.
class HouseAdNetworkB::Banner : public BannerViewB, public std::enable_shared_from_this<Banner> {
public:
    Banner(HouseAdNetworkB& owner, std::string unit, int id) : owner_(owner), unit_(std::move(unit)), id_(id) {}

    void load(const AdRequestB&) override {
        std::weak_ptr<Banner> weak = shared_from_this();
        owner_.post_load([this, weak] {
            if (!weak.lock()) return;
            AdErrorB error;
            std::string page = owner_.fetch_page(unit_, error);
            if (page.empty()) return;  // like the SDK's: a failed banner load is an event nobody asked for
            // The fetch ran on the loads worker, but GTK widgets belong to the main thread, so the
            // view is made in the next poll.
            owner_.run_on_main_thread([this, weak, page] {
                // The banner may have been let go or destroyed between the fetch and this poll;
                // then no view is put up.
                if (!weak.lock() || destroyed_) return;
                // g_weak_ref_get returns a strong reference, or null once the overlay is gone, so
                // it has to be released after the view is made.
                auto* overlay = static_cast<GtkOverlay*>(g_weak_ref_get(&owner_.overlay_));
                if (!overlay) return;
                auto view = std::make_unique<HouseAdView>(overlay, HouseAdView::Kind::banner, HouseAdView::Events{});
                g_object_unref(overlay);
                view->load(page);
                // A second load of the same banner replaces the view under its id, so one banner
                // never has two views in the map.
                owner_.banners_[id_] = {unit_, std::move(view)};
            });
        });
    }
    // Call on the main thread: erasing the entry destroys the view, whose destructor takes the
    // widget out of the overlay.
    void destroy() override {
        destroyed_ = true;
        owner_.banners_.erase(id_);
    }

private:
    HouseAdNetworkB& owner_;
    std::string unit_;
    int id_;
    bool destroyed_ = false;  // main thread only
};

// ---- the network ----

HouseAdNetworkB::HouseAdNetworkB(GtkOverlay* overlay, GtkWindow* parent, std::string base, HttpOptions http)
    : parent_(parent), base_(std::move(base)), http_options_(http) {
    g_weak_ref_init(&overlay_, overlay);
    // Two workers, so that an event (a reward, say) never waits behind a fetch from a slow server.
    events_worker_ = std::thread([this] { run_worker(events_lane); });
    // Started in the constructor's body, when every member the workers use has been built.
    loads_worker_ = std::thread([this] { run_worker(loads_lane); });
}

// The workers are stopped and joined first, since their tasks use this object's members; only then
// are the views destroyed. Main-thread actions still queued are never run.
HouseAdNetworkB::~HouseAdNetworkB() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    events_worker_.join();
    loads_worker_.join();
    // Closing the window can still post its closed callback. The queue is there to take it, but no
    // worker is left to run it.
    inspector_.reset();
    screen_.reset();
    banners_.clear();
    g_weak_ref_clear(&overlay_);
}

void HouseAdNetworkB::run_worker(int lane) {
    // The loads' HTTP client is their own: the hub's belongs to the main thread.
    std::unique_ptr<Http> http = lane == loads_lane ? make_curl_http(http_options_) : nullptr;
    // Points at this function's local client, so it is valid only while the loads worker runs, and
    // only tasks on the loads lane may use it.
    if (http) worker_http_ = http.get();
    while (true) {
        std::function<void()> task;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [this, lane] { return stopping_ || !tasks_[lane].empty(); });
            // Tested before the queue, so tasks still waiting at shutdown are dropped and the join
            // does not wait for them.
            if (stopping_) return;
            task = std::move(tasks_[lane].front());
            tasks_[lane].pop_front();
        }
        // Run with the lock released, because tasks take the same mutex themselves, for instance
        // in note or post.
        task();
    }
}

void HouseAdNetworkB::post(std::function<void()> task) {
    {
        std::lock_guard lock(mutex_);
        tasks_[events_lane].push_back(std::move(task));
    }
    // Both workers wait on this one condition, so waking a single one could wake the wrong lane
    // and leave the task lying.
    wake_.notify_all();
}

void HouseAdNetworkB::post_load(std::function<void()> task) {
    {
        std::lock_guard lock(mutex_);
        tasks_[loads_lane].push_back(std::move(task));
    }
    wake_.notify_all();
}

void HouseAdNetworkB::run_on_main_thread(std::function<void()> action) {
    std::lock_guard lock(mutex_);
    main_actions_.push_back(std::move(action));
}

// Runs on the main thread. The list is swapped out so that the actions run without the lock; one
// queued meanwhile waits for the next poll.
void HouseAdNetworkB::poll() {
    std::vector<std::function<void()>> actions;
    {
        std::lock_guard lock(mutex_);
        actions.swap(main_actions_);
    }
    for (auto& a : actions) a();
}

// Takes the mutex, so it must not be called with it held. The text is redacted before it is kept,
// as the state window shows it.
void HouseAdNetworkB::note(const std::string& what, bool error) {
    std::lock_guard lock(mutex_);
    (error ? last_error_ : last_event_) = redact_text(what);
}

// Blocks the loads worker until the request is done, and pumps the client with the seconds passed
// since the last round. Null means only that the network is stopping; a failed request is returned
// with its error set.
std::shared_ptr<HttpRequest> HouseAdNetworkB::get_and_wait(const std::string& address) {
    Http* http = worker_http_;
    auto request = http->get(address);
    auto last = std::chrono::steady_clock::now();
    while (!request->done()) {
        {
            // Looked at in each round, so that a slow server does not hold up the destructor's
            // join until its answer comes.
            std::lock_guard lock(mutex_);
            if (stopping_) return nullptr;
        }
        http->wait_for_progress(50);
        auto now = std::chrono::steady_clock::now();
        http->pump(std::chrono::duration<double>(now - last).count());
        last = now;
    }
    return request;
}

std::string HouseAdNetworkB::fetch_page(const std::string& unit, AdErrorB& error) {
    // Encoded so that a unit name with a character such as & or # stays one query value.
    auto request = get_and_wait(base_ + "/ads/b/unit?id=" + percent_encode(unit));
    if (!request) return {};
    std::string page = request->error().empty() ? house_ad_page(request->text()) : std::string();
    // The ad's page and its icon are kept, so that a loaded ad plays with the server gone.
    auto document = page.empty() ? nullptr : get_and_wait(page);
    if (!page.empty() && (!document || !document->error().empty())) {
        // The error reported below is then the document's, not that of the description, which
        // arrived well. A null document, from stopping, gives "stopped".
        request = document;
        page.clear();
    }
    if (page.empty()) {
        const std::string why = request ? request->error() : std::string("stopped");
        // A request without an error that still gave no usable page counts as "No fill.";
        // otherwise the request's own error is given, redacted.
        error = {network_error, why.empty() ? "No fill." : redact_text(why)};
        note("load " + unit + ": " + error.message, true);
        return page;
    }
    Creative creative{page, document->text()};
    // The icon is optional: if it cannot be fetched, the address stays as served and the load
    // still succeeds.
    if (const std::string icon = house_ad_icon(page); !icon.empty())
        if (auto picture = get_and_wait(icon); picture && picture->error().empty())
            creative.address = with_icon_data(page, picture->text());
    {
        std::lock_guard lock(mutex_);
        if (kept_.size() >= max_kept) kept_.clear();  // creatives come in turn: a few at most are wanted
        // Keyed by the address as served, even when the creative's own address now carries the
        // icon's data, because the served one is what the ad objects hand to show_page.
        kept_[page] = std::move(creative);
    }
    note("loaded " + unit, false);
    return page;
}

// Call on the main thread. False means nothing was shown and none of the events will come, so the
// caller has to report the refusal itself.
bool HouseAdNetworkB::show_page(const std::string& page, HouseAdView::Events worker_events) {
    auto* overlay = static_cast<GtkOverlay*>(g_weak_ref_get(&overlay_));
    if (screen_ || !overlay) {
        if (overlay) g_object_unref(overlay);
        return false;
    }
    // The view reports inside WebKit's signals: its events go to the worker, and the view itself goes at the
    // next frame, never from inside a signal.
    HouseAdView::Events events;
    events.started = [this, e = worker_events.started] {
        if (e) post(e);
    };
    events.clicked = [this, e = worker_events.clicked] {
        if (e) post(e);
    };
    events.finished = [this, e = worker_events.finished](bool skipped) {
        // The screen counts as taken until the next poll has run this, even if the hub's handler
        // runs sooner.
        run_on_main_thread([this] { screen_.reset(); });
        if (e) post([e, skipped] { e(skipped); });
    };
    events.failed = [this, e = worker_events.failed](const std::string& message, bool after_start) {
        note("show: " + message, true);
        run_on_main_thread([this] { screen_.reset(); });
        if (e) post([e, message, after_start] { e(message, after_start); });
    };
    screen_ = std::make_unique<HouseAdView>(overlay, HouseAdView::Kind::full_window, std::move(events));
    g_object_unref(overlay);
    std::optional<Creative> kept;
    {
        // Copied under the lock, since the loads worker may clear kept_ at any time. A page no
        // longer kept is loaded from the server instead.
        std::lock_guard lock(mutex_);
        if (auto it = kept_.find(page); it != kept_.end()) kept = it->second;
    }
    if (kept)
        screen_->load_kept(kept->html, kept->address);
    else
        screen_->load(page);
    return true;
}

void HouseAdNetworkB::set_ios_app_pause_on_background(bool) {}  // a desktop window has no such pause

// Kept only as text for the state window; two devices x and y end it with "test devices x, y".
void HouseAdNetworkB::set_request_configuration(const RequestConfigurationB& c) {
    std::string devices;
    for (const auto& id : c.test_device_ids) devices += (devices.empty() ? "" : ", ") + id;
    std::lock_guard lock(mutex_);
    request_configuration_ = std::string("child-directed ") + to_text(c.tag_for_child_directed_treatment) +
                             "; test devices " + devices;
}

void HouseAdNetworkB::initialize(std::function<void(const InitializationStatusB&)> completed) {
    // No server is asked. The flag is set before the callback, so the hub finds the network
    // initialized when it is told.
    post([this, completed = std::move(completed)] {
        initialized_ = true;
        if (completed) completed(InitializationStatusB{{{"house", true}}});
    });
}

std::shared_ptr<RewardedAdB> HouseAdNetworkB::create_rewarded_ad(const std::string& unit) {
    auto ad = std::make_shared<Rewarded>(*this, unit);
    // The list is weak and serves the state text; the hub alone keeps an ad alive. Entries of ads
    // let go are cleared out here.
    std::erase_if(rewarded_, [](const std::weak_ptr<Rewarded>& r) { return r.expired(); });
    rewarded_.push_back(ad);
    return ad;
}

void HouseAdNetworkB::load_rewarded_interstitial(const std::string& unit, const AdRequestB&,
                                                 RewardedInterstitialLoadCallback callback) {
    // The callback runs on the loads worker and gets either an ad or an error, never both.
    post_load([this, unit, callback = std::move(callback)] {
        AdErrorB error;
        std::string page = fetch_page(unit, error);
        if (!callback) return;
        if (page.empty()) {
            callback(nullptr, error);
            return;
        }
        auto ad = std::make_shared<Interstitial>(*this, unit, page);
        {
            // Locked because this runs on the loads worker while describe may be reading the list
            // on another thread.
            std::lock_guard lock(mutex_);
            std::erase_if(interstitials_, [](const std::weak_ptr<Interstitial>& i) { return i.expired(); });
            interstitials_.push_back(ad);
        }
        callback(ad, std::nullopt);
    });
}

std::shared_ptr<BannerViewB> HouseAdNetworkB::create_banner_view(const std::string& unit, AdSizeB, AdPositionB) {
    // One size and one place: 320x50 at the top left.
    return std::make_shared<Banner>(*this, unit, next_banner_++);
}

// ---- the ad inspector ----

void HouseAdNetworkB::open_ad_inspector(std::function<void(std::optional<AdErrorB>)> closed) {
    // A window already open is only brought forward, and keeps the closed callback it was opened
    // with.
    if (inspector_ && inspector_->open()) {
        inspector_->present();
        return;
    }
    inspector_ = std::make_unique<HouseAdStateWindow>(
        parent_, [this] { return (describe_a ? describe_a() + "\n" : std::string()) + describe(); },
        [this, closed = std::move(closed)] {
            if (closed) post([closed] { closed(std::nullopt); });
        });
}

std::string HouseAdNetworkB::describe() const {
    auto list = [](const std::string& items) { return items.empty() ? std::string("none") : items; };
    std::string rewarded, interstitials, banners;
    for (const auto& r : rewarded_)
        if (auto ad = r.lock())
            rewarded += (rewarded.empty() ? "" : ", ") + ad->unit() + (ad->is_loaded() ? " (loaded)" : " (not loaded)");
    for (const auto& [id, banner] : banners_) banners += (banners.empty() ? "" : ", ") + banner.unit;
    // Taken only here because rewarded_ and banners_ are changed without the lock, and so must
    // stay on the thread that calls this. The interstitials and the texts below are written under
    // it.
    std::lock_guard lock(mutex_);
    for (const auto& i : interstitials_)
        if (auto ad = i.lock()) interstitials += (interstitials.empty() ? "" : ", ") + ad->unit() + " (held)";
    return "Network B (ad units)\n"
           "  initialized: " + std::string(initialized_ ? "yes" : "no") + "\n" +
           "  request configuration: " + list(request_configuration_) + "\n" +
           "  rewarded: " + list(rewarded) + "\n" +
           "  rewarded-interstitial: " + list(interstitials) + "\n" +
           "  banners on screen: " + list(banners) + "\n" +
           "  on screen: " + (screen_ ? "an ad" : "nothing") + "\n" +
           "  last load: " + list(last_event_) + "\n" +
           "  last error: " + list(last_error_) + "\n";
}

}  // namespace qm
