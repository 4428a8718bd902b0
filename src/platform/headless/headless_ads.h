// The headless runtime's stand-ins for ad networks A and B: each call is reported through the Trace
// (`ads: ...`), and what the networks answer is scripted (HeadlessAdScript). Answers come a fixed number of
// frames after the call, so a script sees the same lines on every machine; B's initialization completion
// arrives from a worker of its own, as the runners' network B reports from its worker threads (counted as background work, so the next frame
// waits for it and its outcome comes in that frame on every machine).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/ads/ad_network_a.h"
#include "platform/ads/ad_network_b.h"
#include "platform/ads/listener_tokens.h"
#include "platform/core/main_thread.h"
#include "platform/core/worker.h"
#include "platform/trace/trace.h"

namespace qm {

struct HeadlessAdScript {
    enum class Init { ok, fail, hold };
    enum class ShowA { completed, skipped, unknown, fail };
    enum class ShowB { earn, close, fail };
    Init a_init = Init::ok;
    bool a_load_ok = true;
    ShowA a_show = ShowA::completed;
    bool a_initialized = false;  // counts as initialized from the start
    bool b_rewarded_ok = true;
    bool b_interstitial_ok = true;
    ShowB b_show = ShowB::earn;
};

// Calls due in a later frame, in the order they were scheduled.
class FrameQueue {
public:
    void at(std::int64_t frame, std::function<void()> call) { calls_.push_back({frame, std::move(call)}); }
    // Runs every call due by `frame` (calls scheduled while running, for a later frame, wait).
    void run_due(std::int64_t frame);

private:
    struct Due {
        std::int64_t frame;
        std::function<void()> call;
    };
    std::vector<Due> calls_;
};

class HeadlessAdNetworkA : public AdNetworkA {
public:
    HeadlessAdNetworkA(const HeadlessAdScript& script, const Trace& trace);
    bool is_initialized() const override { return initialized_; }
    void initialize(const std::string& game_id, bool test_mode, InitializationListenerA* listener) override;
    void load(const std::string& placement, LoadListenerA* listener) override;
    void show(const std::string& placement, ShowListenerA* listener) override;
    void banner_show(const std::string& placement, const BannerOptionsA& options) override;
    void banner_set_position(BannerPositionA position) override;
    void banner_hide(bool destroy) override;
    void forget(const void* listener) override { listeners_.forget(listener); }

    void poll(std::int64_t frame);
    void set_initialized() { initialized_ = true; }
    bool loaded(const std::string& placement) const { return loaded_.count(placement) > 0; }
    std::size_t listeners_held() const { return listeners_.held(); }

private:
    const HeadlessAdScript& script_;
    const Trace& trace_;
    std::int64_t frame_ = 0;
    bool initialized_ = false;
    std::set<std::string> loaded_;
    ListenerTokens listeners_;
    FrameQueue queue_;
};

class HeadlessAdNetworkB : public AdNetworkB {
public:
    enum class RewardedState { loading, loaded, failed, shown };

    // `main` brings what the initialization worker reports to the main thread; `work` counts that worker.
    HeadlessAdNetworkB(const HeadlessAdScript& script, const Trace& trace, MainQueue& main, BackgroundWork* work);
    void set_ios_app_pause_on_background(bool pause) override;
    void set_request_configuration(const RequestConfigurationB& configuration) override;
    void initialize(std::function<void(const InitializationStatusB&)> completed) override;
    void run_on_main_thread(std::function<void()> action) override;
    std::shared_ptr<RewardedAdB> create_rewarded_ad(const std::string& unit) override;
    void load_rewarded_interstitial(const std::string& unit, const AdRequestB& request,
                                    RewardedInterstitialLoadCallback callback) override;
    std::shared_ptr<BannerViewB> create_banner_view(const std::string& unit, AdSizeB size,
                                                    AdPositionB position) override;
    void open_ad_inspector(std::function<void(std::optional<AdErrorB>)> closed) override;

    void poll(std::int64_t frame);
    // "none" while no rewarded ad object made here is still held by anyone; else its state.
    std::string newest_rewarded_state() const;
    int banner_views() const { return live_banners_; }

private:
    class Rewarded;
    class Interstitial;
    class Banner;

    const HeadlessAdScript& script_;
    const Trace& trace_;
    std::int64_t frame_ = 0;
    FrameQueue queue_;
    // The executor's actions, run at the end of the network's event step (main thread only). One posted on
    // the main thread (by a handler the step called) runs in the same step; one from another thread comes
    // through the main queue at the start of the next frame and runs in that frame's step.
    std::vector<std::function<void()>> actions_;
    BackgroundWork* work_;
    MainQueue::Sender main_;
    std::unique_ptr<Worker> init_worker_;  // after `main_`, which its task posts through
    std::weak_ptr<Rewarded> newest_rewarded_;
    int live_banners_ = 0;
};

struct Services;
class World;

// Both stand-ins, put into a runtime's services and its world's event step.
class HeadlessAds {
public:
    HeadlessAds(Services& services, World& world, const HeadlessAdScript& script, const Trace& trace);
    HeadlessAds(const HeadlessAds&) = delete;
    HeadlessAds& operator=(const HeadlessAds&) = delete;

    HeadlessAdNetworkA a;
    HeadlessAdNetworkB b;
};

}  // namespace qm
