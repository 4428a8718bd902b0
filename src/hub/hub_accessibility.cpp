/*
 * Derives what assistive technology reads from the live scene: object names, child texts and
 * active flags are looked up afresh on each call, and HubNames keeps nothing of its own.
 * Describing a control tries the level tiles, the recent tiles and the promoted apps before the
 * icon table, while questions about focus go to the root's KeyFocus. The lookups rest on object
 * names and paths, so renaming an object in the scene changes what is read out.
 */
#include "hub/hub_accessibility.h"

#include <cstdlib>
#include <string>
#include <vector>

#include "app/global.h"
#include "app/key_focus.h"
#include "catalogue/level_script.h"
#include "platform/core/game_object.h"
#include "platform/core/world.h"
#include "platform/ui/text.h"
#include "platform/webview/webview.h"

using namespace qm;

namespace {

bool shown_self(GameObject* o) { return o && o->active_self(); }

// Gives an empty string for a null object or one without a Text, the same as for empty text.
std::string text_in(GameObject* o) {
    auto* t = o ? o->get_component<Text>() : nullptr;
    return t ? t->text.get() : std::string();
}

// An object counts as inside itself, and a null ancestor contains nothing, so an unset recent_mc
// matches no control.
bool inside(const GameObject* o, const GameObject* ancestor) {
    for (; o && ancestor; o = o->parent())
        if (o == ancestor) return true;
    return false;
}

// Controls that show a picture and no words.
struct Named {
    const char* object;
    const char* name;
};
constexpr Named icon_names[] = {
    {"Permissions_btn", "Permissions"}, {"Close_btn", "Close"},   {"Game_Home_btn", "Home"},
    {"Host_Home_btn", "Home"},          {"Music", "Sound"},       {"Walkthrough", "Walkthrough"},
    {"Walkthrough_Ad", "Walkthrough"},
};

class HubNames : public AccessibleNames {
public:
    void describe(GameObject& control, AccessibleNode& node) override {
        Level_Script* levels = control.world().scene_root()->get_component_in_children<Level_Script>();
        GameObject* parent = control.parent();
        // Game_Home_btn starts with "Game" too, so a tile must also have a Game_num child.
        if (levels && parent && control.name.starts_with("Game") && control.find("Game_num")) {
            const std::string number = text_in(control.find("Game_num"));
            if (parent == levels->game_btn_container.get()) {
                node.name = "Level " + number;
                std::vector<std::string> states;
                if (shown_self(control.find("complete"))) states.push_back("completed");
                if (shown_self(control.find("last"))) states.push_back("last played");
                // A tile with both marks reads "completed, last played": the comma goes before
                // each state but the first.
                for (std::size_t i = 0; i < states.size(); ++i) node.state += (i ? ", " : "") + states[i];
                return;
            }
            if (inside(&control, levels->recent_mc.get())) {
                node.name = number.empty() ? "Recently played: none" : "Recently played: level " + number;
                return;
            }
        }
        if (control.name == "Music") {
            // If more than one indicator is shown, the last in this order gives the state.
            for (const char* n : {"1", "2", "3"})
                if (GameObject* indicator = control.find(n); shown_self(indicator))
                    node.state = text_in(indicator->find("State"));
        }
        if (control.name == "Walkthrough_Ad") node.state = "with an ad";
        if (control.name.starts_with("App") && parent && parent->name == "More_Games_mc") {
            // Reads the digits after "App": "App12" gives slot 12, and no digits there give 0.
            // Without a row or a title the name falls back to the slot, "More games: app 12".
            const int slot = std::atoi(control.name.c_str() + 3);
            const CatalogueRow* row = row_of(Global::more_games_arr, slot);
            const std::string title = row ? element_of(*row, 1) : std::string();
            node.name = title.empty() ? "More games: app " + std::to_string(slot) : "More games: " + title;
            return;
        }
        if (!node.name.empty() && control.name != "Music") return;  // its label is the setting, not its name
        for (const Named& n : icon_names)
            if (control.name == n.object) node.name = n.name;
    }

    // Paths start at the given root, and one that finds no object is left out of the list.
    std::vector<ShownText> texts(GameObject& root) override {
        std::vector<ShownText> out;
        for (const char* path : {"Canvas/Exit_mc/Title", "Canvas/Host_Menu/Title", "Canvas/Permissions_mc/Title",
                                 "Canvas/Update_mc/Title", "Canvas/Update_must_mc/Title",
                                 "Canvas/Game_Complete_Menu/Title", "Overlay/Game_Controls/Load_Failed_mc/Title"})
            if (GameObject* o = root.find(path)) out.push_back({o, "heading"});
        // What a player is told in passing: the loading and download lines, the answers and the short alerts.
        for (const char* path : {"Canvas/Update_mc/Body", "Canvas/Update_must_mc/Body",
                                 "Overlay/Game_Controls/Load_Failed_mc/Body", "Canvas/Loader/Status",
                                 "Canvas/Game_Downloader/Status", "Canvas/Game_Downloader/Alert",
                                 "Canvas/Permissions_mc/Result", "Canvas/Internet_Alert/Text", "Canvas/Rv_Ad_Alert/Text",
                                 "Canvas/Open_Alert/Text"})
            if (GameObject* o = root.find(path)) out.push_back({o, "status"});
        return out;
    }

    GameObject* focused(GameObject& root) override {
        auto* ring = root.get_component<KeyFocus>();
        return ring ? ring->focused() : nullptr;
    }
    // False when the scene root has no KeyFocus or when it does not take the control.
    bool follow_focus(GameObject& control) override {
        auto* ring = control.world().scene_root()->get_component<KeyFocus>();
        return ring && ring->focus_on(control);
    }

    bool only_top_layer() override {
        // The existence test comes first because the second half dereferences the view. A view
        // whose frame has zero width does not count.
        return Global::webview_exists() && Global::GlobalwebView->frame().width != 0;
    }
};

}  // namespace

std::unique_ptr<AccessibleNames> make_hub_accessible_names() { return std::make_unique<HubNames>(); }
