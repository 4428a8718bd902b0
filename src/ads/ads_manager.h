// AdsManager: the per-format ad network choice that the remote configuration and the override feed write
// (true: ad network B), and the ids the two networks are addressed with.
#pragma once

#include <string>

#include "platform/core/types.h"

class AdsManager : public qm::ComponentOf<AdsManager> {
public:
    std::string _androidGameId;
    std::string _iOSGameId;
    std::string _gameId;
    bool _testMode = false;
    std::string android_bta_ad;
    std::string android_RV_ad;
    std::string android_ita_RV_ad;
    bool main_RV_netb = false;
    bool main_bta_netb = false;

    static void describe(qm::TypeBuilder<AdsManager>& type);

    // Asks for a rewarded ad for the walkthrough on the network that the flags choose.
    void ShowRewardedAds();
};
