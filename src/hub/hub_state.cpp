#include "hub/hub.h"

#include "ads/ads_manager.h"
#include "app/global.h"
#include "app/menu_script.h"
#include "catalogue/level_script.h"
#include "content/game_downloader.h"
#include "content/my_ads.h"
#include "content/remote.h"
#include "device/android_permission_handler.h"
#include "device/my_one.h"
#include "webhost/web_view.h"

// A component type that gains class-level state adds its reset here, beside its registration in hub_types.cpp.
void reset_hub_state() {
    Global::reset_shared_state();

    // Each found its Global through the root of its own object; the next world's is found afresh.
    AdsManager::Global = nullptr;
    GameDownloader::Global = nullptr;
    Level_Script::Global = nullptr;
    Menu_Script::Global = nullptr;
    My_Ads::Global = nullptr;
    Remote::Global = nullptr;
    WebView::Global = nullptr;

    AdsManager::banner_id.clear();
    AdsManager::interestial_RV_id.clear();
    AdsManager::Rewarded_video_id.clear();
    AndroidPermissionHandler::instance = nullptr;
    MyOne::appId.clear();
    MyOne::appId_read = false;
    My_Ads::myadjson_text.clear();
    Remote::LocalJson_String.clear();
    Remote::MoreGames_String.clear();
    WebView::page_home_btn = false;
}
