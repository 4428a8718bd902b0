#include "ads/ads_manager.h"

#include "platform/core/log.h"

void AdsManager::describe(qm::TypeBuilder<AdsManager>& t) {
    t.field("_androidGameId", &AdsManager::_androidGameId)
        .field("_iOSGameId", &AdsManager::_iOSGameId)
        .field("_testMode", &AdsManager::_testMode)
        .field("android_bta_ad", &AdsManager::android_bta_ad)
        .field("android_RV_ad", &AdsManager::android_RV_ad)
        .field("android_ita_RV_ad", &AdsManager::android_ita_RV_ad);
    t.op("ShowRewardedAds", &AdsManager::ShowRewardedAds);
}

void AdsManager::ShowRewardedAds() {
    // The ad networks are not part of this build yet: the offer stays as it is.
    qm::debug_warning("ShowRewardedAds: no ad network is available in this build");
}
