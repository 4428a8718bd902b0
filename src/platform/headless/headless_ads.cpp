/*
 * Acts out two ad networks from a script, without real ads. A request is traced at once, and its
 * answer is usually queued for a later frame, with the outcome taken from the script when the
 * request was made. HeadlessAds puts both networks into Services and adds a World step that counts
 * frames and polls A, then B. Each poll() stores the frame number before it runs the calls that
 * are due, so a request made from inside a callback is dated from the current frame. Network B
 * also has a worker for its initialization and a list of actions to run on the main thread.
 */
#include "platform/headless/headless_ads.h"

#include "platform/core/main_thread.h"
#include "platform/core/services.h"
#include "platform/core/world.h"

namespace qm {

// Splits the calls into due and later ones and stores the later ones before running anything, so a
// callback that queues more work cannot disturb the loop. Due calls run in the order they were
// queued, not by frame: at frame 5, entries for 5, 6 and 4 run as 5, 4, and 6 stays.
void FrameQueue::run_due(std::int64_t frame) {
    std::vector<Due> due;
    std::vector<Due> later;
    for (Due& d : calls_) (d.frame <= frame ? due : later).push_back(std::move(d));
    calls_ = std::move(later);
    for (Due& d : due) d.call();
}

// ---- network A ----

HeadlessAdNetworkA::HeadlessAdNetworkA(const HeadlessAdScript& script, const Trace& trace)
    : script_(script), trace_(trace), initialized_(script.a_initialized) {}

void HeadlessAdNetworkA::initialize(const std::string& game_id, bool test_mode, InitializationListenerA* listener) {
    trace_.event("ads", "A initialize " + game_id + " test=" + (test_mode ? "true" : "false"));
    const HeadlessAdScript::Init mode = script_.a_init;
    // On hold the listener hears neither success nor failure, and `initialized_` keeps its value.
    if (mode == HeadlessAdScript::Init::hold) return;
    queue_.at(frame_ + 1, [this, mode, held = listeners_.hold(listener)] {
        // Set before the listener is looked up, so the network becomes initialized even when
        // nobody is left to be told, and a listener that loads an ad from its callback already
        // finds it so.
        if (mode == HeadlessAdScript::Init::ok) initialized_ = true;
        auto* listener = held.get();
        if (!listener) return;
        if (mode == HeadlessAdScript::Init::ok)
            listener->OnInitializationComplete();
        else
            listener->OnInitializationFailed(AdError::no_fill, "the stand-in was told to fail");
    });
}

void HeadlessAdNetworkA::load(const std::string& placement, LoadListenerA* listener) {
    trace_.event("ads", "A load " + placement);
    // Decided now, not when the answer is delivered. With initialize() and load() both called in
    // frame 10 on a network not yet initialized, the load still fails in frame 11, although
    // initialization completes in that same frame.
    const bool ok = script_.a_load_ok && initialized_;
    queue_.at(frame_ + 1, [this, ok, placement, held = listeners_.hold(listener)] {
        if (ok) loaded_.insert(placement);
        auto* listener = held.get();
        if (!listener) return;
        if (ok)
            listener->OnAdsAdLoaded(placement);
        else
            listener->OnAdsFailedToLoad(placement, AdError::no_fill, "no fill");
    });
}

// A scripted failure gives one notification on the next frame and leaves `loaded_` alone.
// Otherwise the start comes one frame after the call and the completion three frames after: shown
// in frame 10, it starts in 11 and completes in 13.
void HeadlessAdNetworkA::show(const std::string& placement, ShowListenerA* listener) {
    trace_.event("ads", "A show " + placement);
    const HeadlessAdScript::ShowA outcome = script_.a_show;
    auto held = listeners_.hold(listener);
    if (outcome == HeadlessAdScript::ShowA::fail) {
        queue_.at(frame_ + 1, [placement, held] {
            if (auto* listener = held.get())
                listener->OnAdsShowFailure(placement, AdError::show_failed, "the stand-in was told to fail");
        });
        return;
    }
    queue_.at(frame_ + 1, [this, placement, held] {
        loaded_.erase(placement);  // a shown ad is used up
        if (auto* listener = held.get()) listener->OnAdsShowStart(placement);
    });
    queue_.at(frame_ + 3, [placement, held, outcome] {
        auto* listener = held.get();
        if (!listener) return;
        // Failure has already returned above, so an outcome that is neither completed nor skipped
        // is reported as unknown.
        listener->OnAdsShowComplete(placement, outcome == HeadlessAdScript::ShowA::completed ? ShowCompletionState::completed
                                               : outcome == HeadlessAdScript::ShowA::skipped
                                                   ? ShowCompletionState::skipped
                                                   : ShowCompletionState::unknown);
    });
}

void HeadlessAdNetworkA::banner_show(const std::string& placement, const BannerOptionsA&) {
    trace_.event("ads", "A banner show " + placement);
}

void HeadlessAdNetworkA::banner_set_position(BannerPositionA position) {
    trace_.event("ads", std::string("A banner position ") + to_text(position));
}

void HeadlessAdNetworkA::banner_hide(bool destroy) {
    trace_.event("ads", destroy ? "A banner hide destroy" : "A banner hide");
}

void HeadlessAdNetworkA::poll(std::int64_t frame) {
    assert_main_thread("ad network A's notifications");
    // Must come before run_due(): a load requested by a callback running in frame 7 is then
    // answered in frame 8.
    frame_ = frame;
    queue_.run_due(frame);
}

// ---- network B ----

class HeadlessAdNetworkB::Rewarded : public RewardedAdB, public std::enable_shared_from_this<Rewarded> {
public:
    Rewarded(HeadlessAdNetworkB& owner, std::string unit) : owner_(owner), unit_(std::move(unit)) {}

    void load(const AdRequestB&) override {
        owner_.trace_.event("ads", "B load rewarded " + unit_);
        state = RewardedState::loading;
        const bool ok = owner_.script_.b_rewarded_ok;
        // The queued answer holds the ad only weakly, so an ad released before the next frame gets
        // no event. shared_from_this() needs the ad to be owned by a shared_ptr, as
        // create_rewarded_ad() arranges.
        std::weak_ptr<Rewarded> weak = shared_from_this();
        owner_.queue_.at(owner_.frame_ + 1, [weak, ok] {
            auto self = weak.lock();
            if (!self) return;
            // Changed before the handler runs, so a handler that asks is_loaded() or calls show()
            // sees the result of this load.
            self->state = ok ? RewardedState::loaded : RewardedState::failed;
            if (ok)
                fire(self->OnAdLoaded);
            else
                fire(self->OnAdFailedToLoad, AdErrorB{AdError::no_fill, "No fill."});
        });
    }
    bool is_loaded() const override { return state == RewardedState::loaded; }
    void show() override {
        owner_.trace_.event("ads", "B show rewarded");
        std::weak_ptr<Rewarded> weak = shared_from_this();
        const auto outcome = owner_.script_.b_show;
        auto& q = owner_.queue_;
        const std::int64_t f = owner_.frame_;
        // An ad that is not loaded fails in the same way as a scripted failure. `state` is left as
        // it was, so a loaded ad that was told to fail can be shown again.
        if (outcome == HeadlessAdScript::ShowB::fail || state != RewardedState::loaded) {
            q.at(f + 1, [weak] {
                if (auto self = weak.lock()) fire(self->OnAdFailedToShow, AdErrorB{AdError::show_failed, "The ad could not be shown."});
            });
            return;
        }
        // Set at once rather than when the ad opens, so a second show() in the same frame takes
        // the failure path above.
        state = RewardedState::shown;
        q.at(f + 1, [weak] {
            if (auto self = weak.lock()) fire(self->OnAdOpening);
        });
        // The reward falls between opening and closing: shown in frame 20, the ad opens in 21, is
        // earned in 22 and closes in 23. Without the earn outcome, frame 22 brings nothing.
        if (outcome == HeadlessAdScript::ShowB::earn)
            q.at(f + 2, [weak] {
                if (auto self = weak.lock()) fire(self->OnUserEarnedReward, RewardB{"walkthrough", 1});
            });
        q.at(f + 3, [weak] {
            if (auto self = weak.lock()) fire(self->OnAdClosed);
        });
    }

    // A handler may replace the ad that runs it: the handler is copied, and the ad held, for the call.
    template <class F, class... A>
    static void fire(const F& handler, A... args) {
        F copy = handler;
        if (copy) copy(args...);
    }

    // A new ad counts as loading even before load() is called. newest_rewarded_state() reads this
    // field directly.
    RewardedState state = RewardedState::loading;

private:
    HeadlessAdNetworkB& owner_;
    std::string unit_;
};

// Has no load state of its own: load_rewarded_interstitial() creates one only for a load that
// succeeded. Its events follow the same frames as those of Rewarded and share its fire().
class HeadlessAdNetworkB::Interstitial : public RewardedInterstitialAdB,
                                         public std::enable_shared_from_this<Interstitial> {
public:
    explicit Interstitial(HeadlessAdNetworkB& owner) : owner_(owner) {}

    // The stand-in lets a held ad be shown again, each time as if it were new.
    void show(std::function<void(const RewardB&)> user_earned_reward) override {
        owner_.trace_.event("ads", "B show rewarded-interstitial");
        std::weak_ptr<Interstitial> weak = shared_from_this();
        const auto outcome = owner_.script_.b_show;
        auto& q = owner_.queue_;
        const std::int64_t f = owner_.frame_;
        if (outcome == HeadlessAdScript::ShowB::fail) {
            q.at(f + 1, [weak] {
                if (auto self = weak.lock())
                    Rewarded::fire(self->OnAdFailedToPresentFullScreenContent,
                                   AdErrorB{AdError::show_failed, "The ad could not be shown."});
            });
            return;
        }
        q.at(f + 1, [weak] {
            if (auto self = weak.lock()) Rewarded::fire(self->OnAdDidPresentFullScreenContent);
        });
        if (outcome == HeadlessAdScript::ShowB::earn)
            q.at(f + 2, [weak, user_earned_reward] {
                // The reward is dropped when the ad was released before this frame, even though
                // the callback itself is still held by the queue.
                if (weak.lock() && user_earned_reward) user_earned_reward(RewardB{"walkthrough", 1});
            });
        q.at(f + 3, [weak] {
            if (auto self = weak.lock()) Rewarded::fire(self->OnAdDidDismissFullScreenContent);
        });
    }

private:
    HeadlessAdNetworkB& owner_;
};

class HeadlessAdNetworkB::Banner : public BannerViewB {
public:
    // `live_banners_` rises here and falls only in destroy(), so it counts the banners that were
    // created and not yet destroyed, whether or not someone still holds them.
    explicit Banner(HeadlessAdNetworkB& owner) : owner_(owner) { ++owner_.live_banners_; }
    ~Banner() override = default;  // a view the hub forgets without destroying stays on screen
    void load(const AdRequestB&) override { owner_.trace_.event("ads", "B banner load"); }
    void destroy() override {
        owner_.trace_.event("ads", "B banner destroy");
        // A repeated destroy() is traced but not counted again: with two banners, destroying one
        // of them twice leaves the count at 1.
        if (destroyed_) return;
        destroyed_ = true;
        --owner_.live_banners_;
    }

private:
    HeadlessAdNetworkB& owner_;
    bool destroyed_ = false;
};

HeadlessAdNetworkB::HeadlessAdNetworkB(const HeadlessAdScript& script, const Trace& trace, MainQueue& main,
                                       BackgroundWork* work)
    : script_(script), trace_(trace), work_(work), main_(main.sender()) {}

void HeadlessAdNetworkB::set_ios_app_pause_on_background(bool pause) {
    trace_.event("ads", std::string("B ios-pause-in-background ") + (pause ? "true" : "false"));
}

void HeadlessAdNetworkB::set_request_configuration(const RequestConfigurationB& c) {
    std::string devices;
    // Joins the ids with commas and no spaces, "a" and "b" becoming "a,b"; with no ids the traced
    // text ends at "test-devices=".
    for (const std::string& id : c.test_device_ids) devices += (devices.empty() ? "" : ",") + id;
    trace_.event("ads", std::string("B request-configuration child-directed=") +
                            to_text(c.tag_for_child_directed_treatment) + " test-devices=" + devices);
}

// The completion callback runs as a job of the worker, not from poll(), so it is not tied to a
// frame. The worker is made on the first call and used again by later ones.
void HeadlessAdNetworkB::initialize(std::function<void(const InitializationStatusB&)> completed) {
    trace_.event("ads", "B initialize");
    if (!init_worker_) init_worker_ = std::make_unique<Worker>("ads-b-init", work_);
    init_worker_->post([completed = std::move(completed)](std::stop_token) {
        if (completed) completed(InitializationStatusB{{{"house", true}}});
    });
}

// The action never runs inside this call; it waits in `actions_` for poll(). Other threads go
// through the main queue instead of touching `actions_`, so the list needs no lock. The posted
// lambda is mutable because it moves the action out of its capture.
void HeadlessAdNetworkB::run_on_main_thread(std::function<void()> action) {
    if (on_main_thread())
        actions_.push_back(std::move(action));
    else
        main_.post([this, action = std::move(action)]() mutable { actions_.push_back(std::move(action)); });
}

std::shared_ptr<RewardedAdB> HeadlessAdNetworkB::create_rewarded_ad(const std::string& unit) {
    auto ad = std::make_shared<Rewarded>(*this, unit);
    // Remembered only for newest_rewarded_state(), which has to lock it first; the caller's
    // pointer is what keeps the ad alive.
    newest_rewarded_ = ad;
    return ad;
}

void HeadlessAdNetworkB::load_rewarded_interstitial(const std::string& unit, const AdRequestB&,
                                                    RewardedInterstitialLoadCallback callback) {
    trace_.event("ads", "B load rewarded-interstitial " + unit);
    const bool ok = script_.b_interstitial_ok;
    queue_.at(frame_ + 1, [this, ok, callback] {
        if (!callback) return;
        // The ad is created when the answer is delivered, and the callback receives the only
        // pointer to it, so the ad is gone again unless the callback stores it.
        if (ok)
            callback(std::make_shared<Interstitial>(*this), std::nullopt);
        else
            callback(nullptr, AdErrorB{AdError::no_fill, "No fill."});
    });
}

std::shared_ptr<BannerViewB> HeadlessAdNetworkB::create_banner_view(const std::string& unit, AdSizeB size,
                                                                    AdPositionB position) {
    trace_.event("ads", "B banner create " + unit + " " + to_text(size) + " " + to_text(position));
    return std::make_shared<Banner>(*this);
}

void HeadlessAdNetworkB::open_ad_inspector(std::function<void(std::optional<AdErrorB>)> closed) {
    trace_.event("ads", "B inspector");
    queue_.at(frame_ + 1, [closed] {
        // An empty optional means that the inspector closed without an error.
        if (closed) closed(std::nullopt);
    });
}

// Queued events run before the actions, so an action that one of them requests on the main thread
// still runs in this poll. The list is swapped out first: an action that requests another leaves
// it for the next poll, and the loop never walks a list that is growing.
void HeadlessAdNetworkB::poll(std::int64_t frame) {
    assert_main_thread("ad network B's events");
    frame_ = frame;
    queue_.run_due(frame);
    std::vector<std::function<void()>> actions;
    actions.swap(actions_);
    for (auto& action : actions) action();
}

std::string HeadlessAdNetworkB::newest_rewarded_state() const {
    auto ad = newest_rewarded_.lock();
    // No rewarded ad was created yet, or the newest one has been released.
    if (!ad) return "none";
    switch (ad->state) {
        case RewardedState::loading: return "loading";
        case RewardedState::loaded: return "loaded";
        case RewardedState::failed: return "failed";
        case RewardedState::shown: return "none";  // used up: nothing left to show
    }
    return "none";
}

// ---- both ----

HeadlessAds::HeadlessAds(Services& services, World& world, const HeadlessAdScript& script, const Trace& trace)
    : a(script, trace), b(script, trace, *services.main_queue, services.background) {
    services.ads_a = &a;
    services.ads_b = &b;
    // The frame counter lives in the lambda, which is why it is mutable. It is raised before use,
    // so the first poll sees frame 1, and both networks get the same number. The step captures
    // `this`, so the object must outlive the world's use of it.
    world.add_event_source([this, frame = std::int64_t{0}]() mutable {
        ++frame;
        a.poll(frame);
        b.poll(frame);
    });
}

}  // namespace qm
