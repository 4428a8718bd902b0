/*
 * Brings the app from process start to its menu and decides whether an update panel shows. start
 * reads the app's version, fits the layout, repairs interrupted files, loads or creates the save,
 * and only then installs the bundled games and turns to the sound. game_start shows the menu
 * panels and ends in the version check. The state is class-level: reset_shared_state gives it
 * initial values, and LoadGame replaces those the save holds. The check relies on start having set
 * app_version, since 0 makes it do nothing.
 */
#include "app/global.h"

#include <charconv>
#include <regex>

#include "ads/ads_manager.h"
#include "app/audio_manager.h"
#include "content/bundled_games.h"
#include "content/package_store.h"
#include "platform/core/log.h"
#include "platform/core/services.h"
#include "platform/core/world.h"
#include "platform/device/device.h"
#include "platform/fs/files.h"
#include "platform/input/input.h"
#include "platform/settings/settings.h"
#include "platform/webview/webview.h"

using namespace qm;

void Global::reset_shared_state() {
    current_game_num = 0;
    Coins = 50;
    // The vector may still be empty, so assign must come before index 1 is written. Entries are
    // indexed by game number; 26 and, below, 101 are also the lengths LoadGame pads a shorter
    // saved array to.
    game_locker.assign(26, 0);
    game_locker[1] = 1;
    current_game_version.assign(101, 0);
    recent_games_arr = IntList();
    complete_games_arr = IntList();
    unlocked_game_cnt = 1;
    resume = false;
    sound_val = 1;
    bg_music = 1;
    vfx_sound = 1;
    games_arr.clear();
    more_games_arr.clear();
    // Clears the reference without calling destroy on the web view's object.
    GlobalwebView = nullptr;
    webview_activated = false;
    current_web_url.clear();
    walkthrough_enabled = false;
    YouTube.clear();
    app_version = 0;
    update_version = 0;
    must_update_version = 0;
    screen_fit = 0.01f;
}

void Global::describe(TypeBuilder<Global>& t) {
    t.field("Canvas", &Global::Canvas)
        .field("AdsManager", &Global::AdsManager)
        .field("game_name", &Global::game_name)
        .field("Levels", &Global::Levels)
        .field("Host_Menu", &Global::Host_Menu)
        .field("More_Games_mc", &Global::More_Games_mc)
        .field("android_promotion_arr", &Global::android_promotion_arr)
        .field("Loader", &Global::Loader)
        .field("Update_mc", &Global::Update_mc)
        .field("Update_must_mc", &Global::Update_must_mc)
        .field("Exit_mc", &Global::Exit_mc)
        .field("Black_mc", &Global::Black_mc)
        .field("Game_Complete_Menu", &Global::Game_Complete_Menu)
        .field("Webview_mc", &Global::Webview_mc)
        .field("walkthrough_ad_mc", &Global::walkthrough_ad_mc)
        .field("walkthrough_mc", &Global::walkthrough_mc);
    // menu_close_fun passes "black_end" as a string to invoke, so that name has to stay the same
    // in both places.
    t.op("game_start", &Global::game_start)
        .op("app_version_checker", &Global::app_version_checker)
        .op("LoadGame", &Global::LoadGame)
        .op("SaveGame", &Global::SaveGame)
        .op("ResetData", &Global::ResetData)
        .op("Play_Sound", &Global::Play_Sound)
        .op("UnPause_Sound", &Global::UnPause_Sound)
        .op("Stop_Sound", &Global::Stop_Sound)
        .op("Pause_Sound", &Global::Pause_Sound)
        .op("sound_update_fun", &Global::sound_update_fun)
        .op("game_music_control", &Global::game_music_control)
        .op("game_vfx_control", &Global::game_vfx_control)
        .op("click_fun", &Global::click_fun)
        .op("menu_btn_clicked", &Global::menu_btn_clicked)
        .op("menu_close_fun", &Global::menu_close_fun)
        .op("black_end", &Global::black_end)
        .op("exit_webview_hide_fun", &Global::exit_webview_hide_fun)
        .op("exit_yes_fun", &Global::exit_yes_fun)
        .op("exit_no_fun", &Global::exit_no_fun)
        .op("exit_back_to_game", &Global::exit_back_to_game)
        .op("shake_effect", &Global::shake_effect)
        .op("game_open_fun", &Global::game_open_fun)
        .op("game_link_open", &Global::game_link_open)
        .op("next_level_open", &Global::next_level_open)
        .op("level_completed", &Global::level_completed)
        .op("webview_game_init", &Global::webview_game_init)
        .op("more_game_refresh", &Global::more_game_refresh)
        .op("moregames_link", &Global::moregames_link)
        .op("link_open", &Global::link_open)
        .op("update_link", &Global::update_link)
        .op("webview_hide_fun", &Global::webview_hide_fun)
        .op("host_call", &Global::host_call)
        .op("play_RV_Ad", &Global::play_RV_Ad);
}

// The result can be null when the root carries no Global; KeyFocus tests for that.
Global* find_global(const Component& from) { return from.game_object().root().get_component<Global>(); }

namespace {

// A version name counts only as a plain decimal number ("1", "1.10"); anything else reads as 0, which turns
// the update check off.
float parse_version(const std::string& name) {
    // The whole name must match: "1.2.3" gives 0, where from_chars alone would stop early and
    // return 1.2.
    static const std::regex plain(R"(\d+(\.\d+)?)");
    if (!std::regex_match(name, plain)) return 0;
    float value = 0;
    auto r = std::from_chars(name.data(), name.data() + name.size(), value);
    // A number too large for a float passes the pattern but fails here, and also gives 0.
    return r.ec == std::errc() ? value : 0;
}

}  // namespace

void Global::start() {
    Device& device = *services().device;
    device.set_sleep_never();
    debug_log(concat("Application Version : ", device.version_name()));
    app_version = parse_version(device.version_name());

    fit_screen_to(device.screen_width(), device.screen_height());
    // An update cut short by a stop is put right now, even on a start that never reaches the downloader.
    recover_all_leftovers(*services().files, device.data_folder());

    // A save interrupted by a kill or a power cut leaves its temporary file; the save itself is whole.
    services().files->remove_stale_temporaries(save_path());
    // On a first run the current values are written out at once, so a save file exists from then
    // on.
    if (services().files->file_exists(save_path())) {
        LoadGame();
        debug_log("load game");
    } else {
        debug_log("save file not exist");
        SaveGame();
    }
    // The games the package carries play from the data folder like downloaded ones; the walk updates them.
    const std::string bundle = services().settings ? services().settings->get("bundled_games") : std::string();
    // This follows LoadGame, which may replace current_game_version whole. The save is rewritten
    // only when at least one game was installed.
    if (install_bundled_games(*services().files, bundle, device.data_folder(), current_game_version) > 0)
        SaveGame();
    // Sound comes after the load, so the saved sound_val and vfx_sound are already in place.
    Play_Sound("Bg_snd");
    sound_update_fun();
}

void Global::fit_screen_to(int width, int height) {
    const float w = static_cast<float>(width), h = static_cast<float>(height);
    // The screen's aspect ratio relative to 20:9 (1600 x 720): 1920 x 1080 gives 1.2 / 1.5 = 0.8,
    // and 1600 x 720 gives 1.
    screen_fit = (w / 1600.0f) / (h / 720.0f);
    // The root's scale is screen_fit * 0.01 on any screen up to 20:9; a wider one shows the whole layout with
    // bands at the sides, and one held upright an arrangement of its own (screen_layout.h).
    screen_arrangement_.fit(game_object(), w, h);
}

void Global::show(const Ref& panel, bool visible) {
    // A panel that is not set in the scene is skipped, so callers need no check of their own.
    if (panel) panel->set_active(visible);
}

void Global::game_start() {
    show(More_Games_mc, true);
    show(Levels, true);
    more_game_refresh();
    show(Loader, false);
    app_version_checker();
}

void Global::app_version_checker() {
    if (app_version == 0) return;
    // The forced update is tested first: with version 1.0, a minimum of 1.1 and a newest of 1.2,
    // only Update_must_mc is shown. An equal version passes, and limits still at 0 ask for
    // nothing.
    if (app_version < must_update_version) {
        show(Update_must_mc, true);
        return;
    }
    if (app_version < update_version) {
        show(Update_mc, true);
        return;
    }
    // Reached only when the version meets both limits, so a panel left open by an earlier check
    // closes.
    show(Update_must_mc, false);
    show(Update_mc, false);
}
