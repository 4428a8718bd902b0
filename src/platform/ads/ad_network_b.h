// Ad network B as the hub sees it: ads addressed by ad-unit id, a global request configuration, rewarded and
// rewarded-interstitial ad objects with their events, banner views, the ad inspector, and an executor that
// runs an action on the main thread at the next frame. Initialization completion and ad events may arrive
// on any thread: whatever touches the scene goes through `run_on_main_thread`. The calls into the network
// are made on the main thread.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ads/ad_error.h"

namespace qm {

enum class ChildDirectedTreatment { yes, no, unspecified };

struct RequestConfigurationB {
    ChildDirectedTreatment tag_for_child_directed_treatment = ChildDirectedTreatment::unspecified;
    std::vector<std::string> test_device_ids;
};

struct AdRequestB {
    std::vector<std::string> keywords;
};

struct AdErrorB {
    AdError code = AdError::no_fill;
    std::string message;
};

struct RewardB {
    std::string type;
    double amount = 0;
};

struct AdValueB {
    long long value_micros = 0;
    std::string currency_code;
};

// What initialization reports per adapter; the hub does not read it.
struct InitializationStatusB {
    std::vector<std::pair<std::string, bool>> adapters;
};

enum class AdSizeB { banner_320x50 };
enum class AdPositionB { top_left, top, top_right, bottom_left, bottom, bottom_right, center };

class RewardedAdB {
public:
    virtual ~RewardedAdB() = default;
    std::function<void()> OnAdLoaded;
    std::function<void(const AdErrorB&)> OnAdFailedToLoad;
    std::function<void()> OnAdOpening;
    std::function<void(const AdErrorB&)> OnAdFailedToShow;
    std::function<void(const RewardB&)> OnUserEarnedReward;
    std::function<void()> OnAdClosed;

    virtual void load(const AdRequestB& request) = 0;
    virtual bool is_loaded() const = 0;
    virtual void show() = 0;
};

class RewardedInterstitialAdB {
public:
    virtual ~RewardedInterstitialAdB() = default;
    std::function<void(const AdErrorB&)> OnAdFailedToPresentFullScreenContent;
    std::function<void()> OnAdDidPresentFullScreenContent;
    std::function<void()> OnAdDidDismissFullScreenContent;
    std::function<void(const AdValueB&)> OnPaidEvent;

    virtual void show(std::function<void(const RewardB&)> user_earned_reward) = 0;
};

class BannerViewB {
public:
    virtual ~BannerViewB() = default;
    virtual void load(const AdRequestB& request) = 0;
    virtual void destroy() = 0;
};

using RewardedInterstitialLoadCallback =
    std::function<void(std::shared_ptr<RewardedInterstitialAdB> ad, std::optional<AdErrorB> error)>;

class AdNetworkB {
public:
    virtual ~AdNetworkB() = default;
    virtual void set_ios_app_pause_on_background(bool pause) = 0;
    virtual void set_request_configuration(const RequestConfigurationB& configuration) = 0;
    virtual void initialize(std::function<void(const InitializationStatusB&)> completed) = 0;
    // Any thread: `action` runs on the main thread in the next frame (not before the network's own
    // notifications of that frame), in the order posted; actions still waiting when the network goes are
    // dropped.
    virtual void run_on_main_thread(std::function<void()> action) = 0;
    virtual std::shared_ptr<RewardedAdB> create_rewarded_ad(const std::string& unit) = 0;
    virtual void load_rewarded_interstitial(const std::string& unit, const AdRequestB& request,
                                            RewardedInterstitialLoadCallback callback) = 0;
    virtual std::shared_ptr<BannerViewB> create_banner_view(const std::string& unit, AdSizeB size,
                                                            AdPositionB position) = 0;
    // `closed` receives the error the inspector reports when it closes, if any.
    virtual void open_ad_inspector(std::function<void(std::optional<AdErrorB>)> closed) = 0;
};

const char* to_text(ChildDirectedTreatment tag);
const char* to_text(AdPositionB position);
const char* to_text(AdSizeB size);

}  // namespace qm
