// Ad network A as the hub sees it: ads addressed by placement id, one process-wide network object that is
// initialized with a game id and reports to the listeners it is handed. Notifications arrive on the main
// thread, in a later frame than the call.
#pragma once

#include <string>

#include "platform/ads/ad_error.h"

namespace qm {

enum class ShowCompletionState { completed, skipped, unknown };

enum class BannerPositionA { top_left, top_center, top_right, bottom_left, bottom_center, bottom_right, center };

struct BannerOptionsA {};  // the defaults: no banner callbacks

class InitializationListenerA {
public:
    virtual ~InitializationListenerA() = default;
    virtual void OnInitializationComplete() = 0;
    virtual void OnInitializationFailed(AdError error, const std::string& message) = 0;
};

class LoadListenerA {
public:
    virtual ~LoadListenerA() = default;
    virtual void OnAdsAdLoaded(const std::string& placement) = 0;
    virtual void OnAdsFailedToLoad(const std::string& placement, AdError error, const std::string& message) = 0;
};

class ShowListenerA {
public:
    virtual ~ShowListenerA() = default;
    virtual void OnAdsShowFailure(const std::string& placement, AdError error, const std::string& message) = 0;
    virtual void OnAdsShowStart(const std::string& placement) = 0;
    virtual void OnAdsShowClick(const std::string& placement) = 0;
    virtual void OnAdsShowComplete(const std::string& placement, ShowCompletionState state) = 0;
};

class AdNetworkA {
public:
    virtual ~AdNetworkA() = default;
    virtual bool is_initialized() const = 0;
    virtual void initialize(const std::string& game_id, bool test_mode, InitializationListenerA* listener) = 0;
    virtual void load(const std::string& placement, LoadListenerA* listener) = 0;
    virtual void show(const std::string& placement, ShowListenerA* listener) = 0;
    virtual void banner_show(const std::string& placement, const BannerOptionsA& options) = 0;
    virtual void banner_set_position(BannerPositionA position) = 0;
    // Hides the banner; `destroy` false keeps it for the next show.
    virtual void banner_hide(bool destroy) = 0;
    // A listener that goes away is never called again (the hub's listeners are scene components). `listener`
    // is the listening object as a whole (`dynamic_cast<const void*>`): one object may listen through
    // several of the interfaces above, and each is forgotten with it.
    virtual void forget(const void* listener) = 0;
};

const char* to_text(BannerPositionA position);

}  // namespace qm
