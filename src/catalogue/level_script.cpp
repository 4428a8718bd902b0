#include "catalogue/level_script.h"

#include "app/global.h"
#include "platform/core/log.h"
#include "platform/ui/button.h"
#include "platform/ui/scroll_view.h"
#include "platform/ui/text.h"

using namespace qm;

namespace {

// Accepts null, so the result of a find can be passed straight in and a missing child is skipped.
void set_text(GameObject* o, const std::string& text) {
    if (!o) return;
    if (auto* t = o->get_component<Text>()) t->text = text;
}

void set_active(GameObject* o, bool active) {
    if (o) o->set_active(active);
}

// The name the catalogue gives game n (a wrapped game's is the one its author chose), or "".
std::string game_name(int n) {
    const CatalogueRow* row = row_of(Global::games_arr, n);
    return row ? element_of(*row, 1) : std::string();
}

}  // namespace

void Level_Script::describe(TypeBuilder<Level_Script>& t) {
    t.field("game_btn_container", &Level_Script::game_btn_container)
        .field("recent_mc", &Level_Script::recent_mc)
        .field("last_click_num", &Level_Script::last_click_num)
        .field("contentRectTransform", &Level_Script::contentRectTransform)
        .field("scrollRectTransform", &Level_Script::scrollRectTransform)
        .field("scrollRect", &Level_Script::scrollRect);
}

// These labels are more than decoration: Global::game_open_fun parses a Game_num text back into
// the game to open, so they must stay plain digits.
void Level_Script::start() {
    if (!game_btn_container) return;
    for (int n = 1; n <= 25; ++n) set_text(game_btn_container->find(concat("Game", n, "/Game_num")), std::to_string(n));
}

void Level_Script::on_enable() {
    Global = find_global(*this);
    refresh_marks();
    scroll_to_last();
}

void Level_Script::refresh_marks() {
    if (!game_btn_container) return;
    GameObject& buttons = *game_btn_container;
    if (!caption_read_) {  // the scene's own, before any name replaces it
        caption_read_ = true;
        if (GameObject* caption = buttons.find("Game1/Caption"))
            if (auto* t = caption->get_component<Text>()) level_caption_ = t->text;
    }
    const IntList& recent = Global::recent_games_arr;
    // A new player sees a line saying what the strip is for rather than three empty boxes.
    if (recent_mc) set_active(recent_mc->find("Hint"), recent.empty());
    for (int n = 1; n <= 25; ++n) {
        const std::string game = concat("Game", n);
        set_active(buttons.find(game + "/last"), false);
        if (n <= 3 && recent_mc) {
            std::string label = recent.size() >= n ? std::to_string(recent[n - 1]) : std::string();
            set_text(recent_mc->find(game + "/Game_num"), label);
            set_text(recent_mc->find(game + "/Name"), label.empty() ? std::string() : game_name(recent[n - 1]));
            // A tile opens its game as a level button does; an empty one has nothing to open.
            if (GameObject* tile = recent_mc->find(game))
                if (auto* button = tile->get_component<Button>()) button->interactable = !label.empty();
        }
        int value = static_cast<std::size_t>(n) < Global::game_locker.size() ? Global::game_locker[n] : 0;
        set_active(buttons.find(game + "/Game_num"), true);
        // Named in the catalogue: the tile says which game it is; else it keeps the scene's own caption.
        const std::string name = game_name(n);
        set_text(buttons.find(game + "/Caption"), name.empty() ? level_caption_ : name);
        if (value == 2) {
            set_active(buttons.find(game + "/last"), false);
            set_active(buttons.find(game + "/complete"), true);
        }
    }
    const int current = Global::current_game_num;
    if (!recent.empty()) {
        last_click_num = recent[0];
        set_active(buttons.find(concat("Game", last_click_num, "/last")), true);
    } else if (current != 0 && static_cast<std::size_t>(current) < Global::game_locker.size() &&
               Global::game_locker[current] == 1) {
        set_active(buttons.find(concat("Game", current, "/last")), true);
        last_click_num = current;
    }
}

void Level_Script::scroll_to_last() {
    if (!game_btn_container || !contentRectTransform || !scrollRectTransform) return;
    GameObject* target = game_btn_container->find(concat("Game", last_click_num));
    targetElement = Ref<GameObject>(target);
    if (!target) return;
    GameObject& content = *contentRectTransform;
    const float tx = target->local_position->x;
    const float cx = content.local_rect().center().x;
    // Without a scrollRect this shift is the only positioning done.
    content.local_position.set(&Vec3::x, cx - tx);
    const float sw = scrollRectTransform->local_rect().width;
    const float tw = target->local_rect().width;
    const float cw = content.local_rect().width;
    float n = 0;
    if (cw - sw > 0) {
        // Centres the target, taking tx as its left edge: with sw 800, tw 200, cw 2800 and tx
        // 1300, n is (1300 - 300) / 2000 = 0.5, and 0.45 is passed on. The enclosing test keeps
        // the divisor above zero.
        n = (tx - 0.5f * (sw - tw)) / (cw - sw);
        if (n < 0) n = 0;
        if (n > 1) n = 1;
        if (scrollRect) scrollRect->set_horizontal_normalized_position(n - 0.05f);
    } else if (scrollRect) {
        // A strip no wider than its viewport has nothing to scroll: it stays at its start.
        scrollRect->set_horizontal_normalized_position(0);
    }
    const int first = Global::game_locker.size() > 1 ? Global::game_locker[1] : 0;
    debug_log(concat(last_click_num, "pos...", n, "...", first));
}
