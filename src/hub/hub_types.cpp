/*
 * Fills the engine's type table with the hub's component types, each under a fixed text name and
 * with the fields and operations its own describe adds. The names are spelled out here rather than
 * derived from the class, so qm::Console is registered as plain "Console".
 */
#include "hub/hub.h"

#include "ads/ads_manager.h"
#include "app/audio_manager.h"
#include "app/global.h"
#include "app/key_focus.h"
#include "app/menu_script.h"
#include "catalogue/level_script.h"
#include "console/console.h"
#include "content/game_downloader.h"
#include "content/my_ads.h"
#include "content/remote.h"
#include "device/android_permission_handler.h"
#include "device/my_one.h"
#include "device/permission_demo.h"
#include "platform/core/types.h"
#include "webhost/game_controls.h"
#include "webhost/web_view.h"

namespace {

// Adds the type first, since describe needs its builder, and takes that by non-const reference,
// hence the named variable. For MyOne this records "MyOne" and then its operation "Initialize".
template <class T>
void add(qm::TypeRegistry& registry, const char* name) {
    auto builder = registry.add<T>(name);
    T::describe(builder);
}

}  // namespace

void register_hub_types(qm::TypeRegistry& registry) {
    add<Global>(registry, "Global");
    add<AudioManager>(registry, "AudioManager");
    add<AdsManager>(registry, "AdsManager");
    add<Menu_Script>(registry, "Menu_Script");
    add<Property>(registry, "Property");
    add<Level_Script>(registry, "Level_Script");
    add<Remote>(registry, "Remote");
    add<GameDownloader>(registry, "GameDownloader");
    add<My_Ads>(registry, "My_Ads");
    add<WebView>(registry, "WebView");
    add<qm::Console>(registry, "Console");
    add<AndroidPermissionHandler>(registry, "AndroidPermissionHandler");
    add<PermissionDemo>(registry, "PermissionDemo");
    add<MyOne>(registry, "MyOne");
    add<Game_Controls>(registry, "Game_Controls");
    add<KeyFocus>(registry, "KeyFocus");
}
