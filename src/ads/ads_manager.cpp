/*
 * Runs the game's ads over two networks, A and B, either of which may be absent, and unlocks the
 * walkthrough when a rewarded ad pays out. Start-up initializes both, and their completion
 * callbacks load the first rewarded ads. ShowRewardedAds then picks a network by preference and
 * readiness, and both paths end in Reward_climed. Network A reports through the listener methods
 * at the end, while B takes lambdas that post their work to the main thread and reach the manager
 * through a weak handle.
 */
#include "ads/ads_manager.h"

#include "app/global.h"
#include "platform/core/log.h"
#include "platform/core/services.h"
#include "platform/core/world.h"
#include "platform/device/device.h"
#include "platform/settings/settings.h"
#include "platform/ui/animation.h"

using namespace qm;

// The strings are the names by which fields and operations are reached; the delayed retries below
// pass "InitializeAds" and "LoadRewardedAd" to invoke, so a renamed operation has to change there
// too.
void AdsManager::describe(TypeBuilder<AdsManager>& t) {
    t.field("_androidGameId", &AdsManager::_androidGameId)
        .field("_iOSGameId", &AdsManager::_iOSGameId)
        .field("_gameId", &AdsManager::_gameId)
        .field("_testMode", &AdsManager::_testMode)
        .field("android_bta_ad", &AdsManager::android_bta_ad)
        .field("android_RV_ad", &AdsManager::android_RV_ad)
        .field("android_ita_RV_ad", &AdsManager::android_ita_RV_ad)
        .field("main_RV_netb", &AdsManager::main_RV_netb)
        .field("main_bta_netb", &AdsManager::main_bta_netb);
    t.op("load_neta_ads", &AdsManager::load_neta_ads)
        .op("InitializeAds", &AdsManager::InitializeAds)
        .op("RequestBanner", &AdsManager::RequestBanner)
        .op("Hide_Banner_Ad", &AdsManager::Hide_Banner_Ad)
        .op("OpenAdInspector", &AdsManager::OpenAdInspector)
        .op("ShowRewardedAds", &AdsManager::ShowRewardedAds)
        .op("Show_NetB_Walkthrough_RewardedAds", &AdsManager::Show_NetB_Walkthrough_RewardedAds)
        .op("ShowRewardedInterstitialAd", &AdsManager::ShowRewardedInterstitialAd)
        .op("Request_RV_Ad", &AdsManager::Request_RV_Ad)
        .op("Request_RV_Ita_Ad", &AdsManager::Request_RV_Ita_Ad)
        .op("LoadRewardedAd", &AdsManager::LoadRewardedAd)
        .op("Reward_climed", &AdsManager::Reward_climed);
}

AdNetworkA* AdsManager::neta() const { return services().ads_a; }
AdNetworkB* AdsManager::netb() const { return services().ads_b; }
bool AdsManager::neta_initialized() const { return neta() && neta()->is_initialized(); }

// Wraps a member function as a callback for network B: calling the result posts the work with its
// arguments copied, and nothing happens if the manager is gone by then. The network pointer is
// taken when wrapping and used unchecked, so wrap only while B exists.
template <class... Args>
auto AdsManager::on_main_thread(void (AdsManager::*work)(Args...)) {
    // Only the executor and a weak handle travel to B's thread; the handle is read on the main thread.
    return [network = netb(), self = Ref<AdsManager>(this), work](Args... args) {
        network->run_on_main_thread([self, work, args...] {
            if (AdsManager* m = self.get()) (m->*work)(args...);
        });
    };
}

// ---- start-up ----

void AdsManager::awake() { Global = find_global(*this); }

void AdsManager::start() {
    Global = find_global(*this);
    load_neta_ads();
    AdNetworkB* network = netb();
    if (!network) return;
    network->set_ios_app_pause_on_background(true);
    std::vector<std::string> deviceIds = {"SIMULATOR"};
    // The test device id is optional; without settings or with an empty value, only the simulator
    // entry is sent.
    if (services().settings) {
        std::string device = services().settings->get("ad_b_test_device_id");
        if (!device.empty()) deviceIds.push_back(device);
    }
    // The configuration goes in before initialize, because the completion callback already
    // requests ads.
    network->set_request_configuration({ChildDirectedTreatment::unspecified, deviceIds});
    network->initialize([network, self = Ref<AdsManager>(this)](const InitializationStatusB& status) {
        HandleInitCompleteAction(*network, self, status);
    });
}

// Network A was handed this object as its listener, so it must drop it before the object dies. The
// cast to const void* yields the address of the whole object, whichever base the listener pointer
// refers to.
void AdsManager::on_destroy() {
    if (neta()) neta()->forget(dynamic_cast<const void*>(this));
}

// If A is already initialized, no completion notice is awaited and the rewarded ad is loaded
// straight away.
void AdsManager::load_neta_ads() {
    Global = find_global(*this);
    if (!neta()) return;
    if (!neta()->is_initialized())
        InitializeAds();
    else
        LoadRewardedAd();
}

void AdsManager::InitializeAds() {
    Global = find_global(*this);
    // Anything but iOS, including a missing device service, falls back to the Android id.
    const bool ios = services().device && services().device->platform() == PlatformId::ios;
    _gameId = ios ? _iOSGameId : _androidGameId;
    if (neta()) neta()->initialize(_gameId, _testMode, this);
}

void AdsManager::HandleInitCompleteAction(AdNetworkB& network, const Ref<AdsManager>& manager,
                                          const InitializationStatusB&) {
    network.run_on_main_thread([manager] {
        if (AdsManager* m = manager.get()) m->Request_RV_Ad();
        // The handle is read afresh for the second request, in case the manager went away during
        // the first.
        if (AdsManager* m = manager.get()) m->Request_RV_Ita_Ad();
    });
}

void AdsManager::OnInitializationComplete() {
    if (neta_initialized()) LoadRewardedAd();
}

// Each failure schedules another attempt, with no limit on their number.
void AdsManager::OnInitializationFailed(AdError, const std::string&) { invoke("InitializeAds", 10); }

// ---- banners ----

void AdsManager::Show_NetA_BannerAd() {
    if (!neta_initialized()) return;
    neta()->banner_show(banner_placement, BannerOptionsA{});
    neta()->banner_set_position(BannerPositionA::top_left);
}

void AdsManager::Hide_NetA_BannerAd() {
    if (neta_initialized()) neta()->banner_hide(false);
}

void AdsManager::RequestBanner() {
    banner_id = android_bta_ad;
    if (!netb()) return;
    // Forgetting an earlier view would leave it on screen with nothing able to take it down.
    if (bannerView) bannerView->destroy();
    bannerView = netb()->create_banner_view(banner_id, AdSizeB::banner_320x50, AdPositionB::top_left);
    if (bannerView) bannerView->load(AdRequestB{});
}

// Takes down the banners of both networks. B's view is destroyed, not hidden, so showing it again
// takes a new RequestBanner.
void AdsManager::Hide_Banner_Ad() {
    if (bannerView) {
        bannerView->destroy();
        bannerView = nullptr;
    }
    if (neta_initialized()) neta()->banner_hide(false);
}

void AdsManager::OpenAdInspector() {
    if (netb()) netb()->open_ad_inspector([](std::optional<AdErrorB>) {});
}

// ---- the rewarded flow ----

void AdsManager::ShowRewardedAds() {
    // The interstitial pointer is assigned only after a successful load, so being set counts as
    // ready. For A, ready means initialized, not that an ad has loaded.
    const bool netb_ready = (rewardedAd && rewardedAd->is_loaded()) || rewardedInterstitialAd;
    const bool neta_ready = neta_initialized();
    // The flag sets only the order of preference. With main_RV_netb true, B without an ad and A
    // initialized, A's ad is shown; with neither ready, the player gets the notice.
    if (main_RV_netb) {
        if (netb_ready)
            Show_NetB_Walkthrough_RewardedAds();
        else if (neta_ready)
            neta()->show(rewarded_placement, this);
        else
            play_notice();
    } else {
        if (neta_ready)
            neta()->show(rewarded_placement, this);
        else if (netb_ready)
            Show_NetB_Walkthrough_RewardedAds();
        else
            play_notice();
    }
}

void AdsManager::Show_NetB_Walkthrough_RewardedAds() {
    if (rewardedAd && rewardedAd->is_loaded()) {
        rewardedAd->show();
        return;
    }
    // Without a loaded rewarded ad the interstitial stands in, and a new rewarded ad is requested
    // for next time.
    ShowRewardedInterstitialAd();
    Request_RV_Ad();
}

void AdsManager::ShowRewardedInterstitialAd() {
    if (rewardedInterstitialAd) {
        auto userEarnedRewardCallback = on_main_thread<>(&AdsManager::Reward_climed);
        rewardedInterstitialAd->show([userEarnedRewardCallback](const RewardB&) { userEarnedRewardCallback(); });
        return;
    }
    // The load finishes later, so this call can only start it and tell the player that no ad is
    // available now.
    Request_RV_Ita_Ad();
    play_notice();
}

// Replaces the held ad with a new one. The handlers are attached before load, so that none of its
// events can arrive unhandled.
void AdsManager::Request_RV_Ad() {
    Rewarded_video_id = android_RV_ad;
    if (!netb()) return;
    rewardedAd = netb()->create_rewarded_ad(Rewarded_video_id);
    if (!rewardedAd) return;
    // Only the pointer to the text is captured, so pass string literals, which outlive the posted
    // work.
    auto log = [this](const char* line) {
        return [network = netb(), self = Ref<AdsManager>(this), line] {
            network->run_on_main_thread([self, line] {
                if (self) debug_log(line);
            });
        };
    };
    rewardedAd->OnAdLoaded = log("HandleRewardedAdLoaded event received");
    rewardedAd->OnAdFailedToLoad = [](const AdErrorB&) {};
    rewardedAd->OnAdOpening = log("HandleRewardedAdOpening event received");
    rewardedAd->OnAdFailedToShow = [network = netb(), self = Ref<AdsManager>(this)](const AdErrorB& error) {
        // The message is copied because the error reference need not outlive this callback.
        network->run_on_main_thread([self, message = error.message] {
            if (self) debug_log(concat("HandleRewardedAdFailedToShow event received with message: ", message));
        });
    };
    auto reward = on_main_thread<>(&AdsManager::Reward_climed);
    rewardedAd->OnUserEarnedReward = [reward](const RewardB&) { reward(); };
    rewardedAd->OnAdClosed = [network = netb(), self = Ref<AdsManager>(this)] {
        network->run_on_main_thread([self] {
            if (!self) return;
            debug_log("HandleRewardedAdClosed event received");
            // Closing an ad starts loading its successor, so the cycle keeps itself going.
            self->Request_RV_Ad();
        });
    };
    rewardedAd->load(AdRequestB{});
}

void AdsManager::Request_RV_Ita_Ad() {
    interestial_RV_id = android_ita_RV_ad;
    if (!netb()) return;
    // A failed load is dropped, with no log line and no retry.
    auto adLoadCallback = [network = netb(), self = Ref<AdsManager>(this)](std::shared_ptr<RewardedInterstitialAdB> ad,
                                                                          std::optional<AdErrorB> error) {
        if (error || !ad) return;
        // Capturing the shared pointer keeps the ad alive until the main thread stores it.
        network->run_on_main_thread([self, ad] {
            AdsManager* m = self.get();
            if (!m) return;
            m->rewardedInterstitialAd = ad;
            ad->OnAdFailedToPresentFullScreenContent = [](const AdErrorB&) {};
            ad->OnAdDidPresentFullScreenContent = [] {};
            ad->OnAdDidDismissFullScreenContent = [] {};
            ad->OnPaidEvent = [](const AdValueB&) {};
        });
    };
    netb()->load_rewarded_interstitial(interestial_RV_id, AdRequestB{}, adLoadCallback);
}

// Does nothing before A is initialized; OnInitializationComplete calls it again once it is.
void AdsManager::LoadRewardedAd() {
    if (neta_initialized()) neta()->load(rewarded_placement, this);
}

// The flag is static, so the unlock holds even when no Global object is found; only the panel swap
// needs one. The leading :: picks the type over the member of the same name.
void AdsManager::Reward_climed() {
    ::Global::walkthrough_enabled = true;
    if (::Global* g = Global.get()) {
        if (g->walkthrough_ad_mc) g->walkthrough_ad_mc->set_active(false);
        if (g->walkthrough_mc) g->walkthrough_mc->set_active(true);
    }
}

void AdsManager::play_notice() {
    ::Global* g = Global.get();
    // Any link of the chain may be missing, which ends in a warning instead of a null dereference.
    GameObject* alert = g && g->Canvas ? g->Canvas->child("Rv_Ad_Alert") : nullptr;
    Animation* animation = alert ? alert->get_component<Animation>() : nullptr;
    if (animation)
        animation->play();
    else
        debug_warning("AdsManager: the scene has no Canvas/Rv_Ad_Alert animation to play");
}

// ---- network A's notifications ----

void AdsManager::OnAdsAdLoaded(const std::string&) {}

void AdsManager::OnAdsFailedToLoad(const std::string& placement, AdError, const std::string&) {
    // Other placements are ignored; the rewarded one is tried again after a delay.
    if (placement == rewarded_placement) invoke("LoadRewardedAd", 5);
}

void AdsManager::OnAdsShowFailure(const std::string& placement, AdError, const std::string&) {
    if (placement == rewarded_placement) LoadRewardedAd();
}

// Freezes game time while the ad covers the game; OnAdsShowComplete sets it running again.
void AdsManager::OnAdsShowStart(const std::string&) { world().time().time_scale = 0; }

void AdsManager::OnAdsShowClick(const std::string&) {}

void AdsManager::OnAdsShowComplete(const std::string& placement, ShowCompletionState) {
    // Restored before the placement check, since the freeze applies to any placement.
    world().time().time_scale = 1;
    if (placement != rewarded_placement) return;
    // Skipped or not, a rewarded show that ran to its end grants the walkthrough.
    Reward_climed();
    // The ad just shown is used up, so the next one is loaded now.
    LoadRewardedAd();
}
