// Global's own controls around a running game: the click dispatcher, the host menu, the back key with its
// exit dialog, focus and pause, and the shake effect.
#include "ads/ads_manager.h"
#include "app/global.h"
#include "platform/core/log.h"
#include "platform/core/services.h"
#include "platform/core/world.h"
#include "platform/device/device.h"
#include "platform/input/input.h"
#include "platform/net/url_text.h"
#include "platform/settings/settings.h"
#include "platform/tween/tweens.h"
#include "platform/ui/animation.h"
#include "platform/ui/image.h"
#include "platform/webview/webview.h"

using namespace qm;

// Shrinks the page to a zero-size frame instead of destroying it, so restore_webview can bring the
// same web view back. A frame width of 0 is also how exit_no_fun recognises a collapsed page.
void Global::collapse_webview() {
    if (webview_exists()) GlobalwebView->set_frame({0, 0, 0, 0});
}

// The screen size is read on each call, so a size that changed while the page was collapsed is
// picked up here.
void Global::restore_webview() {
    if (!webview_exists()) return;
    Device& d = *services().device;
    GlobalwebView->set_frame({0, 0, d.screen_width(), d.screen_height()});
    GlobalwebView->focus();  // the page's keys work again at once
}

void Global::click_fun(GameObject& clk_mc) {
    const std::string name = clk_mc.name;  // the object may not outlive what follows
    debug_log(concat("click_fun..mc...name...", name));
    if (name == "Host_Home_btn") {
        // Going home destroys the web view's whole object, unlike the host menu and the exit
        // dialog, which only collapse it and can return to it.
        if (webview_exists()) world().destroy(GlobalwebView->game_object());
        show(Levels, true);
        show(Host_Menu, false);
    } else if (name == "Music") {
        sound_control();
    } else if (name == "Walkthrough") {
        const CatalogueRow* row = row_of(games_arr, current_game_num);
        // Game number 0 is refused even if the catalogue has a row for it, and a number without a
        // row opens nothing.
        if (!row || current_game_num == 0) return;
        YouTube = element_of(*row, 2);
        std::string base = services().settings ? services().settings->get("video_watch_url") : std::string();
        // Encoding keeps a reserved character in the value from splitting the query: "a&b" is sent
        // as "?v=a%26b".
        services().device->open_url(base + "?v=" + percent_encode(YouTube));
    } else if (name == "Walkthrough_Ad") {
        if (AdsManager) AdsManager->ShowRewardedAds();
    }
}

void Global::menu_btn_clicked() {
    show(Host_Menu, true);
    if (webview_activated && webview_exists()) collapse_webview();
}

void Global::menu_close_fun() {
    if (webview_exists()) {
        // The page is told that play resumes before its frame grows back. Without a web view, only
        // the menu closes and black_end is still scheduled.
        GlobalwebView->evaluate("back_to_game();");
        restore_webview();
    }
    show(Host_Menu, false);
    invoke("black_end", 1.0);
}

void Global::black_end() {
    show(Black_mc, false);
    if (Black_mc)
        if (auto* image = Black_mc->get_component<Image>(); image && services().tweens)
            services().tweens->fade(*image, 1.0f, 0.0f);
}

void Global::update() {
    // An address the system could not open (no browser for the walkthrough video, say): the player is told.
    if (!services().device->take_open_failures().empty()) {
        GameObject* alert = Canvas ? Canvas->child("Open_Alert") : nullptr;
        if (auto* animation = alert ? alert->get_component<Animation>() : nullptr) animation->play();
    }
    if (services().input && services().input->back_key_down()) back_key();
}

// The back key offers to leave, pressed again too (the dialog stays, the click plays again). The permissions
// panel is closed by it instead: the dialog would open beneath the panel, where nothing of it could be seen.
void Global::back_key() {
    GameObject* permissions = Canvas ? Canvas->child("Permissions_mc") : nullptr;
    if (permissions && permissions->active_in_hierarchy()) {
        Play_Sound("close");
        permissions->set_active(false);
        return;
    }
    Play_Sound("click");
    if (webview_exists()) exit_webview_hide_fun();
    show(Exit_mc, true);
}

void Global::exit_webview_hide_fun() { collapse_webview(); }

void Global::exit_yes_fun() { services().device->quit(); }

void Global::exit_no_fun() {
    Play_Sound("close");
    // With no web view, or one still at its full frame, declining just closes the dialog.
    if (webview_exists() && GlobalwebView->frame().width == 0) exit_back_to_game();
    show(Exit_mc, false);
}

void Global::exit_back_to_game() {
    debug_log("backtogame");
    restore_webview();
}

void Global::on_application_focus(bool focused) {
    isPaused = !focused;
    debug_log(concat("Game Paused..", isPaused));
    // The page receives 1 for running and 0 for paused, so losing focus sends pause_status(0).
    // on_application_pause gets the opposite flag and therefore swaps the two values.
    if (webview_exists()) GlobalwebView->evaluate(concat("pause_status(", focused ? 1 : 0, ");"));
}

void Global::on_application_pause(bool paused) {
    isPaused = paused;
    if (webview_exists()) GlobalwebView->evaluate(concat("pause_status(", paused ? 0 : 1, ");"));
}

void Global::shake_effect() {
    if (services().tweens) services().tweens->shake_position(game_object(), 0.5f, {0.1f, 0.1f, 0}, 10, 90, false, true);
    services().device->vibrate();
}
