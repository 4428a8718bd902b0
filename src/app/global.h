// Global: the app controller on the scene's root. It holds the state that the hub's parts share (class-level,
// one copy per process), the references to the scene's panels, and the operations that buttons, the page
// bridge and the other components call.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "app/save/int_list.h"
#include "app/screen_layout.h"
#include "app/shared_types.h"
#include "platform/core/game_object.h"
#include "platform/core/types.h"

namespace qm {
class EmbeddedWebView;
class Audio;
}  // namespace qm
class AdsManager;
class AudioManager;

class Global : public qm::ComponentOf<Global> {
public:
    using Ref = qm::Ref<qm::GameObject>;

    // ---- shared state (class-level) ----
    static inline int current_game_num = 0;
    static inline int Coins = 50;
    static inline std::vector<std::int32_t> game_locker;
    static inline std::vector<std::int32_t> current_game_version;
    static inline qm::IntList recent_games_arr;
    static inline qm::IntList complete_games_arr;
    static inline int unlocked_game_cnt = 1;
    static inline bool resume = false;
    static inline int sound_val = 1;
    static inline int bg_music = 1;
    static inline int vfx_sound = 1;
    static inline CatalogueList games_arr;
    static inline CatalogueList more_games_arr;
    static inline qm::Ref<qm::EmbeddedWebView> GlobalwebView;
    static inline bool webview_activated = false;
    static inline std::string current_web_url;
    static inline bool walkthrough_enabled = false;
    static inline std::string YouTube;
    static inline float app_version = 0;
    static inline float update_version = 0;
    static inline float must_update_version = 0;
    static inline float screen_fit = 0.01f;

    // The initial values of a process start; reset_hub_state (hub/hub.h) puts them back between runs.
    static void reset_shared_state();

    // ---- per-instance fields, set in the scene ----
    Ref Canvas;
    qm::Ref<::AdsManager> AdsManager;
    std::string game_name = "Quillmoor";
    Ref Levels;
    Ref Host_Menu;
    Ref More_Games_mc;
    std::vector<Ref> android_promotion_arr;
    Ref Loader;
    Ref Update_mc;
    Ref Update_must_mc;
    Ref Exit_mc;
    Ref Black_mc;
    Ref Game_Complete_Menu;
    Ref Webview_mc;
    Ref Webview_mc_temp;
    Ref walkthrough_ad_mc;
    Ref walkthrough_mc;
    bool isPaused = false;
    std::string website_name;

    static void describe(qm::TypeBuilder<Global>& type);

    // ---- start-up and update check ----
    void start() override;
    void update() override;
    // Fits the screens to the screen's size in pixels: at start-up, and again when the screen changes shape
    // (a phone turned, a browser window resized).
    void fit_screen_to(int width, int height);
    void game_start();
    void app_version_checker();

    // ---- save file ----
    void LoadGame();
    void SaveGame();
    void ResetData();
    std::string save_path() const;

    // ---- sound ----
    void Play_Sound(std::string snd_name);
    void UnPause_Sound(std::string snd_name);
    void Stop_Sound(std::string snd_name);
    void Pause_Sound(std::string snd_name);
    void sound_update_fun();
    void game_music_control();
    void game_vfx_control();
    void sound_control();  // the "Music" control: 1 -> 2 -> 3 -> 1

    // ---- menus, click dispatch and lifecycle ----
    void click_fun(qm::GameObject& clk_mc);
    void menu_btn_clicked();
    void menu_close_fun();
    void black_end();
    void exit_webview_hide_fun();
    void back_key();
    void exit_yes_fun();
    void exit_no_fun();
    void exit_back_to_game();
    void shake_effect();
    void on_application_focus(bool focused) override;
    void on_application_pause(bool paused) override;

    // ---- level select and play flow ----
    void game_open_fun(qm::GameObject& game_btn);
    void game_link_open(int game_num);
    void next_level_open();
    void level_completed();
    void webview_game_init();

    // ---- promotion and links ----
    void more_game_refresh();
    void moregames_link(int num);
    void link_open(std::string link);
    void update_link();

    // ---- web view host ----
    void webview_hide_fun();
    void host_call(std::string domain);

    // ---- rewarded ads ----
    void play_RV_Ad();

    // A web view exists: GlobalwebView refers to one that has not been closed or destroyed.
    static bool webview_exists();
    // The collapsed and full-screen frames of the web view.
    void collapse_webview();
    void restore_webview();

private:
    qm::ScreenArrangement screen_arrangement_;
    AudioManager* audio_manager() const;
    void show(const Ref& panel, bool visible);
};

// Every other component finds Global through the root of its own object, and keeps it in a class-level
// `qm::Ref<Global>` named Global, which reads empty once that Global is gone.
Global* find_global(const qm::Component& from);
