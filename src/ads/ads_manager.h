// AdsManager: brings up ad networks A and B side by side, holds the per-format network choice that the
// remote configuration and the override feed write (true: ad network B), offers both networks' banners, and
// runs the rewarded flow that unlocks the walkthrough of the game in play.
//
// Network A's notifications arrive in the world's event step (the manager is its listener). Network B may
// deliver on any thread: every one of its callbacks only hands work to B's main-thread executor, so the
// scene is touched on the main thread alone.
#pragma once

#include <memory>
#include <string>

#include "platform/ads/ad_network_a.h"
#include "platform/ads/ad_network_b.h"
#include "platform/core/ref.h"
#include "platform/core/types.h"

class Global;

class AdsManager : public qm::ComponentOf<AdsManager>,
                   public qm::InitializationListenerA,
                   public qm::LoadListenerA,
                   public qm::ShowListenerA {
public:
    static inline qm::Ref<::Global> Global;
    std::string _androidGameId;
    std::string _iOSGameId;
    std::string _gameId;
    bool _testMode = false;
    std::shared_ptr<qm::BannerViewB> bannerView;
    std::shared_ptr<qm::RewardedAdB> rewardedAd;
    std::shared_ptr<qm::RewardedInterstitialAdB> rewardedInterstitialAd;
    static inline std::string banner_id;
    static inline std::string interestial_RV_id;
    static inline std::string Rewarded_video_id;
    std::string android_bta_ad = "qm-app-pub-3940256099942544/6300978111";
    std::string android_RV_ad = "qm-app-pub-3940256099942544/5224354917";
    std::string android_ita_RV_ad = "qm-app-pub-3940256099942544/5354046379";
    bool main_RV_netb = false;
    bool main_bta_netb = false;

    static constexpr const char* banner_placement = "Banner_Android";
    static constexpr const char* rewarded_placement = "Rewarded_Android";

    static void describe(qm::TypeBuilder<AdsManager>& type);

    void awake() override;
    void start() override;
    void on_destroy() override;

    // ---- start-up and banners ----
    void load_neta_ads();
    void InitializeAds();
    void RequestBanner();
    void Hide_Banner_Ad();
    void OpenAdInspector();

    // ---- the rewarded flow ----
    void ShowRewardedAds();
    void Show_NetB_Walkthrough_RewardedAds();
    void ShowRewardedInterstitialAd();
    void Request_RV_Ad();
    void Request_RV_Ita_Ad();
    void LoadRewardedAd();
    void Reward_climed();

    // ---- network A's notifications ----
    void OnInitializationComplete() override;
    void OnInitializationFailed(qm::AdError error, const std::string& message) override;
    void OnAdsAdLoaded(const std::string& placement) override;
    void OnAdsFailedToLoad(const std::string& placement, qm::AdError error, const std::string& message) override;
    void OnAdsShowFailure(const std::string& placement, qm::AdError error, const std::string& message) override;
    void OnAdsShowStart(const std::string& placement) override;
    void OnAdsShowClick(const std::string& placement) override;
    void OnAdsShowComplete(const std::string& placement, qm::ShowCompletionState state) override;

private:
    // Network B's initialization callback, on whatever thread B completes on: it touches nothing of the
    // manager itself and queues the first requests to the main thread.
    static void HandleInitCompleteAction(qm::AdNetworkB& network, const qm::Ref<AdsManager>& manager,
                                         const qm::InitializationStatusB& status);
    void Show_NetA_BannerAd();
    void Hide_NetA_BannerAd();

    // A callback for network B that runs `work` on the main thread, while the manager lives.
    template <class... Args>
    auto on_main_thread(void (AdsManager::*work)(Args...));
    void play_notice();
    bool neta_initialized() const;
    qm::AdNetworkA* neta() const;
    qm::AdNetworkB* netb() const;
};
