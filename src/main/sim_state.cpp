/*
 * Gathers the hub's state into one JSON object, and paints a placeholder for the web page over
 * snapshots. hub_state reads Global's static values first, then finds the other components in the
 * scene tree and adds a section for those that exist; the small helpers above it turn null objects
 * into false, empty text or empty lists. The JSON type keeps members in the order they are
 * inserted, so the order of the statements is the order of the output. The overlay is separate: it
 * returns a function that looks up the current web view each time it paints.
 */
#include "main/sim_state.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "ads/ads_manager.h"
#include "app/global.h"
#include "app/key_focus.h"
#include "app/menu_script.h"
#include "catalogue/level_script.h"
#include "console/console.h"
#include "content/game_downloader.h"
#include "content/my_ads.h"
#include "device/android_permission_handler.h"
#include "device/permission_demo.h"
#include "main/runtime.h"
#include "main/sim_ads.h"
#include "platform/core/log.h"
#include "platform/headless/headless_accessibility.h"
#include "platform/headless/headless_permissions.h"
#include "platform/headless/headless_webview.h"
#include "platform/ui/image.h"
#include "platform/ui/scroll_view.h"
#include "platform/ui/slider.h"
#include "platform/ui/text.h"
#include "platform/webview/webview.h"
#include "webhost/game_controls.h"

namespace qm {

namespace {

using ojson = nlohmann::ordered_json;

// Floats as the hub holds them, written with their shortest decimal text (1.1, not 1.100000023841858).
ojson number(float v) { return std::stod(to_text(v)); }

// Each slot holds either a plain number or a row, and both keep their place in the array, so an
// index in the output is the index in the hub's list. A further kind of slot would make the
// std::get below throw.
ojson catalogue(const CatalogueList& list) {
    ojson out = ojson::array();
    for (const auto& slot : list) {
        if (auto* i = std::get_if<int>(&slot))
            out.push_back(*i);
        else
            out.push_back(std::get<CatalogueRow>(slot));
    }
    return out;
}

ojson list(const IntList& l) { return l.items(); }

// Two different questions: `shown` is true when the object and all its parents are active,
// own_flag looks at the object's own switch. A badge switched on inside a hidden menu is false for
// the first and true for the second. Null gives false in both.
bool shown(const Ref<GameObject>& o) { return o && o->active_in_hierarchy(); }
bool own_flag(GameObject* o) { return o && o->active_self(); }

// A missing object and an object without a Text both give the empty text, so callers can pass the
// result of find() straight in.
std::string text_of(GameObject* o) {
    if (!o) return "";
    auto* t = o->get_component<Text>();
    return t ? t->text.get() : "";
}

ojson color(const Color& c) { return ojson::array({number(c.r), number(c.g), number(c.b), number(c.a)}); }

// Gives exactly three flags, for the children Music/1 to Music/3; without a panel all are false.
// They are the objects' own flags, so they can be read while the panel itself is hidden.
ojson indicators(const Ref<GameObject>& panel) {
    ojson out = ojson::array();
    for (int i = 1; i <= 3; ++i) out.push_back(panel ? own_flag(panel->find("Music/" + std::to_string(i))) : false);
    return out;
}

ojson console_state(World& world) {
    ojson lines = ojson::array();
    Console* console = Console::of(world);
    // Times are rounded to the millisecond: 1.23456 becomes 1235 / 1000, written as 1.235. Without
    // a console in the world the list stays empty and `dropped` is 0, so the three members are
    // there either way.
    if (console)
        for (const auto& line : console->log().lines())
            lines.push_back({{"t", std::round(line.t * 1000) / 1000}, {"level", level_name(line.level)}, {"text", line.text}});
    return {{"enabled", console_enabled(world)}, {"lines", lines}, {"dropped", console ? console->log().dropped() : 0}};
}

ojson permissions_state(Runtime& runtime, GameObject& root) {
    ojson granted = ojson::array();
    // The granted names can be read from the headless permissions alone; with another
    // implementation the cast gives null and the list stays empty.
    if (auto* p = dynamic_cast<HeadlessPermissions*>(runtime.services.permissions))
        for (const std::string& name : p->granted()) granted.push_back(name);
    AndroidPermissionHandler* handler = AndroidPermissionHandler::instance.get();
    auto* demo = root.get_component_in_children<PermissionDemo>();
    return {{"granted", granted},
            {"in_progress", handler && handler->in_progress()},
            {"result_text", demo && demo->resultText ? demo->resultText->text.get() : std::string()}};
}

}  // namespace

// Needs a loaded scene, since the root is dereferenced at once. Sections that depend on a
// component, such as `visible`, `levels` or `downloader`, are left out when it is missing, so a
// reader has to allow for their absence.
ojson hub_state(Runtime& runtime, HeadlessWebViews& /*webviews*/) {
    World& world = *runtime.world;
    GameObject& root = *world.scene_root();
    Global* g = root.get_component<Global>();
    ojson s;
    s["current_game_num"] = Global::current_game_num;
    s["Coins"] = Global::Coins;
    s["game_locker"] = Global::game_locker;
    s["current_game_version"] = Global::current_game_version;
    s["recent_games_arr"] = list(Global::recent_games_arr);
    s["complete_games_arr"] = list(Global::complete_games_arr);
    s["unlocked_game_cnt"] = Global::unlocked_game_cnt;
    s["resume"] = Global::resume;
    s["sound_val"] = Global::sound_val;
    s["bg_music"] = Global::bg_music;
    s["vfx_sound"] = Global::vfx_sound;
    s["walkthrough_enabled"] = Global::walkthrough_enabled;
    s["webview_activated"] = Global::webview_activated;
    s["current_web_url"] = Global::current_web_url;
    s["YouTube"] = Global::YouTube;
    s["app_version"] = number(Global::app_version);
    s["update_version"] = number(Global::update_version);
    s["must_update_version"] = number(Global::must_update_version);
    s["screen_fit"] = number(Global::screen_fit);
    const Vec3 scale = root.local_scale;
    s["root_scale"] = ojson::array({number(scale.x), number(scale.y), number(scale.z)});
    s["time_scale"] = world.time().time_scale;
    s["website_name"] = g ? g->website_name : std::string();  // what host_call stored
    s["games_arr"] = catalogue(Global::games_arr);
    s["more_games_arr"] = catalogue(Global::more_games_arr);
    // The existence test has to come first, because the other branch dereferences the view. Only a
    // width of 0 counts as collapsed; the height is not looked at.
    if (!Global::webview_exists())
        s["webview"] = "none";
    else
        s["webview"] = Global::GlobalwebView->frame().width == 0 ? "collapsed" : "shown";

    ojson visible;
    if (g) {
        visible["Levels"] = shown(g->Levels);
        visible["Host_Menu"] = shown(g->Host_Menu);
        visible["Exit_mc"] = shown(g->Exit_mc);
        visible["Black_mc"] = shown(g->Black_mc);
        visible["Game_Complete_Menu"] = shown(g->Game_Complete_Menu);
        // Each lookup below a panel is guarded by the one before it, so a missing parent makes its
        // children false. That is why downloadSlider needs no test of Canvas.
        GameObject* next = g->Game_Complete_Menu ? g->Game_Complete_Menu->find("Next_Level") : nullptr;
        visible["Next_Level"] = next && next->active_in_hierarchy();
        visible["Loader"] = shown(g->Loader);
        visible["Update_mc"] = shown(g->Update_mc);
        visible["Update_must_mc"] = shown(g->Update_must_mc);
        visible["More_Games_mc"] = shown(g->More_Games_mc);
        visible["walkthrough_ad_mc"] = shown(g->walkthrough_ad_mc);
        visible["walkthrough_mc"] = shown(g->walkthrough_mc);
        GameObject* downloader = g->Canvas ? g->Canvas->find("Game_Downloader") : nullptr;
        visible["Game_Downloader"] = downloader && downloader->active_in_hierarchy();
        GameObject* slider = downloader ? downloader->find("downloadSlider") : nullptr;
        visible["downloadSlider"] = slider && slider->active_in_hierarchy();
        // Stays 0, fully transparent, when there is no Black_mc or it has no Image. The value is
        // the image's own alpha, whether or not the object is shown.
        float alpha = 0;
        if (g->Black_mc)
            if (auto* image = g->Black_mc->get_component<Image>()) alpha = image->color->a;
        s["visible"] = visible;
        s["black_alpha"] = number(alpha);
    }

    if (auto* levels = root.get_component_in_children<Level_Script>()) {
        ojson l;
        ojson labels = ojson::array(), complete = ojson::array(), last = ojson::array(), recent = ojson::array();
        GameObject* buttons = levels->game_btn_container.get();
        // The arrays have 25 entries whatever the scene holds, and entry 0 belongs to Game1. A
        // missing button gives an empty label and false flags, so positions do not shift.
        for (int n = 1; n <= 25; ++n) {
            std::string game = "Game" + std::to_string(n);
            labels.push_back(buttons ? text_of(buttons->find(game + "/Game_num")) : "");
            // Uses the own flag and not `shown`, so the marks can be read while the level screen
            // is closed.
            complete.push_back(buttons && own_flag(buttons->find(game + "/complete")));
            last.push_back(buttons && own_flag(buttons->find(game + "/last")));
        }
        for (int n = 1; n <= 3; ++n)
            recent.push_back(levels->recent_mc ? text_of(levels->recent_mc->find("Game" + std::to_string(n) + "/Game_num"))
                                               : "");
        l["labels"] = labels;
        l["complete"] = complete;
        l["last"] = last;
        l["recent"] = recent;
        l["last_click_num"] = levels->last_click_num;
        // Without a scroll view the position is written as 0, the same as a view whose position is
        // 0.
        l["scroll"] = levels->scrollRect ? number(levels->scrollRect->horizontal_normalized_position()) : ojson(0);
        s["levels"] = l;
    }
    if (g && g->Game_Complete_Menu) s["complete_label"] = text_of(g->Game_Complete_Menu->find("Game_num/text"));
    if (g) s["indicators"] = {{"Levels", indicators(g->Levels)}, {"Host_Menu", indicators(g->Host_Menu)}};
    if (auto* menu = root.get_component_in_children<Menu_Script>())
        s["menu"] = {{"walkthough_mc", shown(menu->walkthough_mc)}, {"walkthough_ad_mc", shown(menu->walkthough_ad_mc)}};
    if (g && g->AdsManager) s["ads"] = ads_state(*g->AdsManager, runtime.services);
    if (g) {
        // What each promotion slot shows: the address of a downloaded picture, else its own sprite.
        ojson icons = ojson::array();
        for (std::size_t i = 0; i < 6; ++i) {
            // Six entries come out even when the hub's array is shorter: with 4 slots, entries 5
            // and 6 are empty texts. An empty text also stands for a slot without an Icon or an
            // Icon without an Image.
            GameObject* slot = i < g->android_promotion_arr.size() ? g->android_promotion_arr[i].get() : nullptr;
            GameObject* icon = slot ? slot->find("Icon") : nullptr;
            Image* image = icon ? icon->get_component<Image>() : nullptr;
            if (!image)
                icons.push_back("");
            else
                icons.push_back(image->picture && !image->picture->origin.empty() ? image->picture->origin
                                                                                  : image->sprite.get());
        }
        s["promotion"] = {{"icons", icons}};
    }
    // Gives just the length of the feed text, which keeps its contents out of the state line; 0
    // means the text is empty.
    s["feed"] = {{"myadjson_text_length", My_Ads::myadjson_text.size()}};
    if (auto* d = root.get_component_in_children<GameDownloader>()) {
        // A missing label reads as empty text, the same as a label with nothing in it; its colour
        // is null, and that is what tells the two apart.
        auto label = [](const Ref<Text>& t) { return t ? ojson(t->text) : ojson(""); };
        auto label_color = [](const Ref<Text>& t) { return t ? color(t->color) : ojson(nullptr); };
        s["downloader"] = {{"alert_text", label(d->alert_text)},
                           {"alert_color", label_color(d->alert_text)},
                           {"download_status", label(d->download_status)},
                           {"status_color", label_color(d->download_status)},
                           {"slider", d->downloadSlider ? number(d->downloadSlider->value) : ojson(nullptr)}};
    }
    s["console"] = console_state(world);
    s["permissions"] = permissions_state(runtime, root);
    if (auto* c = root.get_component_in_children<Game_Controls>()) {
        auto label = [](const Ref<Text>& t) { return t ? ojson(t->text) : ojson(""); };
        s["game_controls"] = {{"home", shown(c->home_btn)},
                              {"load_failed", shown(c->load_failed_mc)},
                              {"load_failed_text", label(c->load_failed_text)}};
        // Added after the object above is built, since the label sits two levels below the panel
        // and either the panel or the label may be missing; both cases give the empty text.
        GameObject* retry = c->load_failed_mc ? c->load_failed_mc->find("Retry_btn/Label") : nullptr;
        s["game_controls"]["retry_label"] = retry && retry->get_component<Text>() ? retry->get_component<Text>()->text.get() : std::string();
    }
    ojson a11y = ojson::array();
    if (auto* layer = dynamic_cast<HeadlessAccessibility*>(runtime.services.accessibility))
        for (const AccessibleNode& n : layer->nodes())
            a11y.push_back({{"path", n.path}, {"role", n.role}, {"name", n.name}, {"state", n.state}});
    s["a11y"] = a11y;
    // The ring flag is derived from the same path it is printed with, so the two cannot disagree:
    // no path, no ring.
    const std::string focused = focus_path(root);
    s["focus"] = {{"ring", !focused.empty()}, {"path", focused}};
    return s;
}

#ifndef __EMSCRIPTEN__  // the web build draws no snapshots
// The returned function holds `webviews` by reference, so that object must outlive it. The current
// view is looked up at each call, so a view opened or closed in between is taken into account.
std::function<void(cairo_t*, int, int)> headless_webview_overlay(HeadlessWebViews& webviews) {
    return [&webviews](cairo_t* cr, int, int) {
        HeadlessWebView* v = webviews.current();
        // With no view, or one without width or height, nothing is painted. Leaving before
        // cairo_save keeps the save and restore calls paired.
        if (!v || v->frame.width <= 0 || v->frame.height <= 0) return;
        cairo_save(cr);
        cairo_rectangle(cr, v->frame.x, v->frame.y, v->frame.width, v->frame.height);
        cairo_set_source_rgb(cr, 0.93, 0.94, 0.96);
        cairo_fill(cr);
        cairo_set_source_rgb(cr, 0.25, 0.28, 0.35);
        cairo_select_font_face(cr, "Sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
        // The text grows with the frame but stays at 12 or more: a height of 800 gives 20, while
        // 400 would give 10 and is raised to 12.
        cairo_set_font_size(cr, std::max(12.0, v->frame.height / 40.0));
        cairo_move_to(cr, v->frame.x + 24, v->frame.y + v->frame.height / 2.0);
        std::string label = "web page: " + v->address;
        cairo_show_text(cr, label.c_str());
        // Gives back the colour and font as they were, so whatever is drawn next on this context
        // is not affected.
        cairo_restore(cr);
    };
}

#endif

}  // namespace qm
