// Global's play flow: opening a game from the level screen or the completion menu, the recent list, and the
// completion of a level.
#include <charconv>

#include "app/audio_manager.h"
#include "app/global.h"
#include "platform/core/log.h"
#include "platform/core/world.h"
#include "platform/ui/text.h"
#include "platform/webview/webview.h"

using namespace qm;

// The button's own Game_num label decides which game opens. The whole text must parse: "12" opens
// game 12, while an empty label, "7a" or a number too large for int returns early and leaves
// current_game_num as it was.
void Global::game_open_fun(GameObject& game_btn) {
    GameObject* label = game_btn.find("Game_num");
    Text* text = label ? label->get_component<Text>() : nullptr;
    const std::string number = text ? text->text.get() : std::string();
    debug_log(concat("game...", number));
    int n = 0;
    auto r = std::from_chars(number.data(), number.data() + number.size(), n);
    if (number.empty() || r.ec != std::errc() || r.ptr != number.data() + number.size()) return;
    current_game_num = n;
    game_link_open(n);
}

// The argument is ignored: the game opened is current_game_num, so a caller must set that first,
// as game_open_fun does.
void Global::game_link_open(int /*game_num*/) {
    const CatalogueRow* row = row_of(games_arr, current_game_num);
    if (!row) {
        // Without a catalogue row there is no page to load: stay on the level screen.
        debug_log(concat("no catalogue row for game ", current_game_num, "; the game does not open"));
        return;
    }
    Play_Sound("click");
    // Webview_mc_temp tracks a single page copy, so one still open is destroyed before the member
    // is pointed at the next.
    if (Webview_mc_temp) {
        walkthrough_enabled = false;
        show(walkthrough_ad_mc, true);
        show(walkthrough_mc, false);
        world().destroy(*Webview_mc_temp);
    }
    show(Levels, false);
    GameObject* container = Canvas ? Canvas->find("Webview_Container") : nullptr;
    if (Webview_mc && container) {
        GameObject& copy = world().instantiate(*Webview_mc, container);
        copy.local_scale = {1, 1, 1};
        copy.local_position = {0, 0, 0};
        Webview_mc_temp = Ref(&copy);
    }
    debug_log("Play_game");
    // Moves the game to the front without adding a second entry: with 5, 3, 9 stored, opening 9
    // gives 9, 5, 3, and opening 5 changes nothing.
    int at = recent_games_arr.index_of(current_game_num);
    if (at < 0) {
        recent_games_arr.insert(0, current_game_num);
    } else if (at > 0) {
        recent_games_arr.remove_at(at);
        recent_games_arr.insert(0, current_game_num);
    }
    debug_log(concat("current_game_num..", current_game_num));
    // A row with fewer than four elements gives an empty address here, not an out-of-range read.
    current_web_url = element_of(*row, 3);
    show(Webview_mc_temp, true);
    SaveGame();
}

void Global::next_level_open() { game_link_open(current_game_num); }

void Global::level_completed() {
    show(Black_mc, false);
    show(Game_Complete_Menu, true);
    if (current_game_num >= 0 && static_cast<std::size_t>(current_game_num) < game_locker.size())
        game_locker[current_game_num] = 2;
    GameObject* next = Game_Complete_Menu ? Game_Complete_Menu->find("Next_Level") : nullptr;
    // Completing game 24 moves current_game_num to 25 and sets slot 25 to 1; completing 25 keeps
    // the number and hides the button. next_level_open adds nothing itself, so it depends on this
    // increment.
    if (current_game_num <= 24) {
        current_game_num += 1;
        if (static_cast<std::size_t>(current_game_num) < game_locker.size()) game_locker[current_game_num] = 1;
        if (next) next->set_active(true);
    } else if (next) {
        next->set_active(false);
    }
    if (Game_Complete_Menu)
        if (GameObject* label = Game_Complete_Menu->find("Game_num/text"))
            if (auto* t = label->get_component<Text>()) t->text = std::to_string(current_game_num);
    SaveGame();
    if (webview_exists()) world().destroy(GlobalwebView->game_object());
}

void Global::webview_game_init() {
    debug_log("webview_init");
    sound_update_fun();
}
