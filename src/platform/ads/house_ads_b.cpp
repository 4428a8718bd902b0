/*
 * Loads house ads from a content server and puts them on screen for the hub, as rewarded ads,
 * rewarded interstitials and banners. A load runs through work_ in up to three requests: the
 * unit's description, the page it names, then that page's icon; the results are kept in kept_
 * under the page's address. show_page later looks that address up and plays the kept copy. Load
 * results are reported where loads run, screen events go through post, and screens are created and
 * deleted on the main thread. mutex_ guards what those places share and is not recursive, so it
 * must be released before note or a hub callback is called.
 */
#include "platform/ads/house_ads_b.h"

#include <optional>

#include "platform/core/log.h"
#include "platform/net/redact.h"
#include "platform/net/url_text.h"

namespace qm {

namespace {
// Calls a handler the hub set, where events run; the handler is copied first, since it may replace the ad.
template <class F, class... A>
void fire(const F& handler, A... args) {
    // Arguments are passed by value too, so nothing handed to the handler depends on the ad object
    // surviving the call.
    F copy = handler;
    if (copy) copy(args...);
}
}  // namespace

// ---- the ad objects ----

class HouseAdNetworkB::Rewarded : public RewardedAdB, public std::enable_shared_from_this<Rewarded> {
public:
    Rewarded(HouseAdNetworkB& owner, std::string unit) : owner_(owner), unit_(std::move(unit)) {}

    // The load holds the ad weakly, so an ad the hub lets go meanwhile is neither kept alive nor
    // called. The captured this is used only after weak.lock() has succeeded.
    void load(const AdRequestB&) override {
        std::weak_ptr<Rewarded> weak = shared_from_this();
        owner_.post_load([this, weak] {
            auto held = weak.lock();  // held while the fetch starts, which reads the ad's unit
            if (!held) return;
            owner_.fetch_page(unit_, [weak](const std::string& page, const AdErrorB& error) {
                auto self = weak.lock();
                if (!self) return;
                {
                    // show reads page_ on the main thread while this may run on a load thread. The
                    // lock ends with the block, before any handler runs.
                    std::lock_guard lock(self->owner_.mutex_);
                    self->page_ = page;
                }
                if (page.empty()) {
                    fire(self->OnAdFailedToLoad, error);
                    return;
                }
                // Set after page_ is stored and before the event, so a handler of OnAdLoaded that
                // calls show at once finds both in place.
                self->loaded_ = true;
                fire(self->OnAdLoaded);
            });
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
        // Both are tested because a load that fails empties page_ but does not touch loaded_.
        if (!loaded_ || page.empty()) {
            // The refusal goes through post, so the handler runs where the other show events run,
            // not from within the hub's own call to show.
            owner_.post([weak] {
                if (auto self = weak.lock()) fire(self->OnAdFailedToShow, AdErrorB{AdError::not_ready, "The ad is not ready."});
            });
            return;
        }
        HouseAdScreen::Events events;
        events.started = [weak] {
            if (auto self = weak.lock()) fire(self->OnAdOpening);
        };
        events.finished = [weak](bool skipped) {
            auto self = weak.lock();
            if (!self) return;
            // A rewarded ad pays only when watched to its end.
            if (!skipped) fire(self->OnUserEarnedReward, RewardB{"walkthrough", 1});
            // The reward comes first, so by the time OnAdClosed runs the hub already knows whether
            // this viewing paid.
            fire(self->OnAdClosed);
        };
        events.failed = [weak](const std::string& message, bool after_start) {
            auto self = weak.lock();
            if (!self) return;
            // An ad that was on screen closes, unpaid; one that never showed failed to show.
            if (after_start)
                fire(self->OnAdClosed);
            else
                fire(self->OnAdFailedToShow, AdErrorB{AdError::show_failed, message});
        };
        // False means that an ad is up, that there is no screen maker, or that the maker returned
        // null. loaded_ is left alone then, so the same ad can be shown later without another
        // load.
        if (!owner_.show_page(page, std::move(events))) {
            owner_.post([weak] {
                if (auto self = weak.lock()) fire(self->OnAdFailedToShow, AdErrorB{AdError::not_ready, "An ad is on screen already."});
            });
            return;
        }
        // page_ keeps its value, but show refuses it until another load succeeds and sets loaded_
        // again.
        loaded_ = false;  // a shown ad is used up
    }

private:
    HouseAdNetworkB& owner_;
    std::string unit_;
    std::string page_;  // guarded by the owner's mutex
    std::atomic<bool> loaded_{false};
};

// Made only once its page has been fetched, so it needs no loaded flag, and its page is const, so
// show reads it without the lock.
class HouseAdNetworkB::Interstitial : public RewardedInterstitialAdB,
                                      public std::enable_shared_from_this<Interstitial> {
public:
    Interstitial(HouseAdNetworkB& owner, std::string unit, std::string page)
        : owner_(owner), unit_(std::move(unit)), page_(std::move(page)) {}
    const std::string& unit() const { return unit_; }

    // Our house network lets a held ad be shown again.
    void show(std::function<void(const RewardB&)> user_earned_reward) override {
        std::weak_ptr<Interstitial> weak = shared_from_this();
        HouseAdScreen::Events events;
        events.started = [weak] {
            if (auto self = weak.lock()) fire(self->OnAdDidPresentFullScreenContent);
        };
        events.finished = [weak, user_earned_reward](bool skipped) {
            auto self = weak.lock();
            if (!self) return;
            // This callback belongs to the one show and is held by the event itself, so it needs
            // no copy as the replaceable handlers in fire do.
            if (!skipped && user_earned_reward) user_earned_reward(RewardB{"walkthrough", 1});
            fire(self->OnAdDidDismissFullScreenContent);
        };
        events.failed = [weak](const std::string& message, bool after_start) {
            auto self = weak.lock();
            if (!self) return;
            if (after_start)
                fire(self->OnAdDidDismissFullScreenContent);
            else
                fire(self->OnAdFailedToPresentFullScreenContent, AdErrorB{AdError::show_failed, message});
        };
        if (!owner_.show_page(page_, std::move(events)))
            owner_.post([weak] {
                if (auto self = weak.lock())
                    fire(self->OnAdFailedToPresentFullScreenContent, AdErrorB{AdError::not_ready, "An ad is on screen already."});
            });
    }

private:
    HouseAdNetworkB& owner_;
    const std::string unit_;
    const std::string page_;
};

class HouseAdNetworkB::Banner : public BannerViewB, public std::enable_shared_from_this<Banner> {
public:
    Banner(HouseAdNetworkB& owner, std::string unit, int id) : owner_(owner), unit_(std::move(unit)), id_(id) {}

    // The hub may let the banner go, or destroy it, while the fetch runs: the fetch takes a copy of what it
    // reads, and only the main thread, once it has the page, looks at the banner again.
    void load(const AdRequestB&) override {
        std::weak_ptr<Banner> weak = shared_from_this();
        // The tasks below capture this reference instead of the banner, which may be gone when
        // they run. The network outlives them because its destructor stops the work first.
        HouseAdNetworkB& owner = owner_;
        owner.post_load([&owner, weak, unit = unit_] {
            owner.fetch_page(unit, [&owner, weak](const std::string& page, const AdErrorB&) {
                if (page.empty()) return;  // a failed banner load is reported to nobody: a banner has no failure event
                owner.run_on_main_thread([weak, page] {
                    if (auto self = weak.lock()) self->put_on_screen(page);
                });
            });
        });
    }
    // The view belongs to banners_, so erasing the entry deletes it; with nothing on screen yet
    // the erase does nothing. The flag then stops a load still under way from putting the banner
    // up afterwards.
    void destroy() override {
        destroyed_ = true;
        owner_.banners_.erase(id_);
    }

private:
    void put_on_screen(const std::string& page) {
        if (destroyed_ || !owner_.screens_) return;
        // The events are left empty: a banner's clicks, closing and failures are passed to nobody.
        auto view = owner_.screens_(HouseAdScreen::Kind::banner, HouseAdScreen::Events{});
        if (!view) return;
        view->load(page);
        // Loading the same banner again replaces its entry, which deletes the earlier view.
        owner_.banners_[id_] = {unit_, std::move(view)};
    }

    HouseAdNetworkB& owner_;
    const std::string unit_;
    const int id_;
    bool destroyed_ = false;  // main thread only
};

// ---- the network ----

HouseAdNetworkB::HouseAdNetworkB(MainQueue& main, HouseAdScreens screens, HouseAdInspectors inspectors,
                                 std::unique_ptr<HouseAdWork> work, std::string base)
    : main_(main.sender()), screens_(std::move(screens)), inspectors_(std::move(inspectors)),
      base_(std::move(base)), work_(std::move(work)) {}

HouseAdNetworkB::~HouseAdNetworkB() {
    // The work first: an unfinished fetch is dropped, and no task runs once the screens below go.
    work_->stop();
    // Cleared here and not left to the members' own destruction: work_ is declared last and so
    // would be destroyed first, while a closing inspector still calls post, which needs it.
    inspector_.reset();
    screen_.reset();
    banners_.clear();
}

void HouseAdNetworkB::run_on_main_thread(std::function<void()> action) { main_.post(std::move(action)); }

// Callable from any thread. It takes mutex_ itself, so a caller must not hold it.
void HouseAdNetworkB::note(const std::string& what, bool error) {
    std::lock_guard lock(mutex_);
    (error ? last_error_ : last_event_) = redact_text(what);
}

void HouseAdNetworkB::get(const std::string& address, std::function<void(HttpRequest&)> done) {
    HttpRequestOptions options;
    // One cap serves the description, the ad's document and its icon alike: 16 * 1024 = 16384
    // bytes unless limits was changed.
    options.max_body_bytes = limits.max_description_bytes;
    work_->get(address, options, std::move(done));
}

// Calls done at most once: with an empty page and an error on failure, with the page once
// keep_creative has stored it, or not at all if the work stops first. Callers tell failure by the
// empty page, not by the error.
void HouseAdNetworkB::fetch_page(const std::string& unit, PageDone done) {
    get(base_ + "/ads/b/unit?id=" + percent_encode(unit), [this, unit, done](HttpRequest& request) {
        std::string why;
        std::string page =
            request.error().empty() ? house_ad_page(request.text(), "unit", unit, limits, &why) : std::string();
        if (page.empty()) {
            // The first text available wins: the request's own error, then the reason
            // house_ad_page gave, then "No fill."
            const AdErrorB error{AdError::no_fill, !request.error().empty() ? redact_text(request.error())
                                                   : why.empty()            ? std::string("No fill.")
                                                                            : why};
            note("load " + unit + ": " + error.message, true);
            if (house_ad_bad_answer(request)) debug_warning("house ads: network B: load " + unit + ": " + error.message);
            done(page, error);
            return;
        }
        keep_creative(unit, page, done);
    });
}

// The ad's page and its icon are kept, so that a loaded ad plays with the server gone. An icon that does not
// come leaves its address as it was.
void HouseAdNetworkB::keep_creative(const std::string& unit, const std::string& page, PageDone done) {
    get(page, [this, unit, page, done](HttpRequest& document) {
        // Without its document the ad could not play offline, so this fails the whole load,
        // whereas a missing icon does not.
        if (!document.error().empty()) {
            const AdErrorB error{AdError::no_fill, redact_text(document.error())};
            note("load " + unit + ": " + error.message, true);
            done({}, error);
            return;
        }
        // The last step of both paths, with or without an icon. The inner block releases mutex_
        // before note takes it again and before done runs hub code.
        auto keep = [this, unit, page, done](Creative creative) {
            {
                std::lock_guard lock(mutex_);
                // With 16 kept, the next one stored empties the map and is then its sole entry. An
                // ad whose copy went this way still shows, loaded from the server by its address.
                if (kept_.size() >= max_kept) kept_.clear();  // creatives come in turn: a few at most are wanted
                // The key is the address as the server gave it, which the ad objects hold;
                // creative.address may by now carry the icon's data and would not match.
                kept_[page] = std::move(creative);
            }
            note("loaded " + unit, false);
            done(page, AdErrorB{});
        };
        Creative creative{page, document.text()};
        const std::string icon = house_ad_icon(page);
        if (icon.empty()) {
            keep(std::move(creative));
            return;
        }
        get(icon, [keep, creative](HttpRequest& picture) mutable {
            if (picture.error().empty()) creative.address = with_icon_data(creative.address, picture.text());
            keep(std::move(creative));
        });
    });
}

bool HouseAdNetworkB::show_page(const std::string& page, HouseAdScreen::Events worker_events) {
    // screen_ stays set after an ad ends until the posted reset runs, so a show made in between is
    // refused as well.
    if (screen_ || !screens_) return false;
    // The screen reports inside its own callbacks: its events go where events run, and the screen itself
    // goes at the next frame, never from inside a callback.
    HouseAdScreen::Events events;
    events.started = [this, e = worker_events.started] {
        if (e) post(e);
    };
    events.clicked = [this, e = worker_events.clicked] {
        if (e) post(e);
    };
    events.finished = [this, e = worker_events.finished](bool skipped) {
        // Posted ahead of the close event, since a handler that shows the next ad would be refused
        // while screen_ is still set.
        run_on_main_thread([this] { screen_.reset(); });
        if (e) post([e, skipped] { e(skipped); });
    };
    events.failed = [this, e = worker_events.failed](const std::string& message, bool after_start) {
        note("show: " + message, true);
        run_on_main_thread([this] { screen_.reset(); });
        if (e) post([e, message, after_start] { e(message, after_start); });
    };
    // Assigned before the page is loaded. A failure reported from inside the load only posts the
    // reset, so screen_ remains valid through the calls below.
    screen_ = screens_(HouseAdScreen::Kind::full_window, std::move(events));
    if (!screen_) return false;
    // Copied out so that the lock is free when the screen loads: a failure reported from inside
    // that call reaches note, which would deadlock on mutex_. A load on another thread may also
    // clear kept_ meanwhile.
    std::optional<Creative> kept;
    {
        std::lock_guard lock(mutex_);
        if (auto it = kept_.find(page); it != kept_.end()) kept = it->second;
    }
    if (kept)
        screen_->load_kept(kept->html, kept->address);
    else
        screen_->load(page);
    // True means that a screen was made and given its page; a page that then does not load arrives
    // as the failed event.
    return true;
}

void HouseAdNetworkB::set_ios_app_pause_on_background(bool) {}  // neither runner has such a pause

// Kept as text for describe; the requests do not carry it. Two devices "a" and "b" end the line
// with "test devices a, b".
void HouseAdNetworkB::set_request_configuration(const RequestConfigurationB& c) {
    std::string devices;
    for (const auto& id : c.test_device_ids) devices += (devices.empty() ? "" : ", ") + id;
    std::lock_guard lock(mutex_);
    request_configuration_ = std::string("child-directed ") + to_text(c.tag_for_child_directed_treatment) +
                             "; test devices " + devices;
}

// Asks nothing of the server and always reports the one adapter, "house", as ready. Loads do not
// wait for it.
void HouseAdNetworkB::initialize(std::function<void(const InitializationStatusB&)> completed) {
    post([this, completed = std::move(completed)] {
        initialized_ = true;
        if (completed) completed(InitializationStatusB{{{"house", true}}});
    });
}

std::shared_ptr<RewardedAdB> HouseAdNetworkB::create_rewarded_ad(const std::string& unit) {
    auto ad = std::make_shared<Rewarded>(*this, unit);
    // The hub owns the ads and the list only watches them for describe. Dropping expired entries
    // at each creation keeps it from growing with every ad ever made.
    std::erase_if(rewarded_, [](const std::weak_ptr<Rewarded>& r) { return r.expired(); });
    rewarded_.push_back(ad);
    return ad;
}

void HouseAdNetworkB::load_rewarded_interstitial(const std::string& unit, const AdRequestB&,
                                                 RewardedInterstitialLoadCallback callback) {
    post_load([this, unit, callback = std::move(callback)] {
        fetch_page(unit, [this, unit, callback](const std::string& page, const AdErrorB& error) {
            // The callback is the sole receiver of the ad, so without one no object is made,
            // though the creative has been kept by then.
            if (!callback) return;
            if (page.empty()) {
                callback(nullptr, error);
                return;
            }
            auto ad = std::make_shared<Interstitial>(*this, unit, page);
            {
                // This runs where loads run, so the list needs the lock, unlike rewarded_, which
                // is touched on the main thread only.
                std::lock_guard lock(mutex_);
                std::erase_if(interstitials_, [](const std::weak_ptr<Interstitial>& i) { return i.expired(); });
                interstitials_.push_back(ad);
            }
            // Called directly where loads run, with the lock released. The list holds the ad
            // weakly, so the ad lives on only if the callback keeps the pointer.
            callback(ad, std::nullopt);
        });
    });
}

// Ids only rise and banners_ is ordered by them, so its last entry is the most recently created
// banner on screen, which newest_banner_screen relies on.
std::shared_ptr<BannerViewB> HouseAdNetworkB::create_banner_view(const std::string& unit, AdSizeB, AdPositionB) {
    // One size and one place: 320x50 at the top left.
    return std::make_shared<Banner>(*this, unit, next_banner_++);
}

// ---- the ad inspector ----

void HouseAdNetworkB::open_ad_inspector(std::function<void(std::optional<AdErrorB>)> closed) {
    // A closed inspector stays in inspector_ until it is replaced or the network goes, so a
    // non-null pointer alone does not mean that one is open.
    if (inspector_ && inspector_->open()) {
        inspector_->present();
        return;
    }
    if (!inspectors_) return;
    // The text is built afresh at each call, so a refresh shows the current state, and describe_a
    // may be set or changed after the inspector opens.
    inspector_ = inspectors_([this] { return (describe_a ? describe_a() + "\n" : std::string()) + describe(); },
                             [this, closed = std::move(closed)] {
                                 if (closed) post([closed] { closed(std::nullopt); });
                             });
}

// Main thread only: rewarded_, banners_ and screen_ are read without a lock.
std::string HouseAdNetworkB::describe() const {
    auto list = [](const std::string& items) { return items.empty() ? std::string("none") : items; };
    std::string rewarded, interstitials, banners;
    for (const auto& r : rewarded_)
        if (auto ad = r.lock())
            rewarded += (rewarded.empty() ? "" : ", ") + ad->unit() + (ad->is_loaded() ? " (loaded)" : " (not loaded)");
    for (const auto& [id, banner] : banners_) banners += (banners.empty() ? "" : ", ") + banner.unit;
    // Held until the text is built, since the return statement reads the strings that loads and
    // events write.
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

// ---- work on the main thread ----

void PolledHouseAdWork::load(std::function<void()> task) {
    if (!stopped_) task();
}

void PolledHouseAdWork::get(const std::string& address, const HttpRequestOptions& options,
                            std::function<void(HttpRequest&)> done) {
    if (!stopped_) requests_.push_back({http_.get(address, options), std::move(done)});
}

void PolledHouseAdWork::event(std::function<void()> task) {
    if (!stopped_) main_.post(std::move(task));
}

void PolledHouseAdWork::stop() {
    stopped_ = true;
    requests_.clear();
    main_ = MainQueue::Sender();  // what was posted and has not run is dropped
}

// Finished requests are moved out before their callbacks run, because a callback may start the
// next fetch and so add to requests_, which would invalidate the iterator. Such a request is first
// looked at in the next poll: an ad with an icon takes at least three polls, for description,
// document and icon.
void PolledHouseAdWork::poll() {
    assert_main_thread("ad network B's loads");
    std::vector<Pending> finished;
    for (auto it = requests_.begin(); it != requests_.end();) {
        if (it->request->done()) {
            finished.push_back(std::move(*it));
            it = requests_.erase(it);
        } else {
            ++it;
        }
    }
    // stopped_ is tested before each callback, so a stop made during one keeps the rest of the
    // batch from running.
    for (Pending& p : finished)
        if (!stopped_) p.done(*p.request);
}

}  // namespace qm
