// The sim's script commands, one row each: the name, when it may come (before or after `start`), how many
// words it takes, its usage text and what it does. Sim::execute checks the phase and the word count for every
// command alike; a handler that returns false with no error text gets the row's usage.
#include <cmath>
#include <map>

#include "app/global.h"
#include "catalogue/level_script.h"
#include "console/console.h"
#include "main/sim.h"
#include "main/sim_ads.h"
#include "main/sim_state.h"
#include "main/sim_text.h"
#include "platform/headless/headless_accessibility.h"
#include "platform/scene/scene_loader.h"
#include "platform/ui/button.h"
#ifndef __EMSCRIPTEN__
#include "platform/ui/renderer.h"
#endif

namespace qm {

namespace {

// Searches depth first: this object's own components come before its children's, and the first
// match wins. Components and children that are no longer alive are passed over, a dead child
// together with its whole subtree. Being inactive does not exclude anything, so a component on a
// hidden screen is found too. Null when nothing matches.
Component* find_component_named(GameObject& root, const std::string& type) {
    for (auto& c : root.components())
        if (c->alive() && c->type_name() == type) return c.get();
    for (auto& child : root.children())
        if (child->alive())
            if (Component* c = find_component_named(*child, type)) return c;
    return nullptr;
}

// Matches the name of an object, not a path, starting with `root` itself. With duplicates the
// first in depth-first order wins: an object deep under the first child beats one of the same name
// that is itself the second child.
GameObject* find_object_named(GameObject& root, const std::string& name) {
    if (root.name == name) return &root;
    for (auto& child : root.children())
        if (child->alive())
            if (GameObject* o = find_object_named(*child, name)) return o;
    return nullptr;
}

// What a screen reader does to a control it was shown: only what the accessibility layer exposes takes it.
bool through_a11y(Sim& sim, const std::string& path, bool (HeadlessAccessibility::*act)(const std::string&),
                  const char* what, std::string& error) {
    // The cast gives null when the running services hold another kind of accessibility layer; that
    // case and a path the layer refuses end in the same error. `act` picks the layer's press or
    // focus, and `what` only finishes the message.
    auto* layer = dynamic_cast<HeadlessAccessibility*>(sim.runtime()->services.accessibility);
    if (layer && (layer->*act)(path)) return true;
    error = "the accessibility layer exposes no control at '" + path + "'" + what;
    return false;
}

// The web view stand-in answers false when no view is open to take what the script hands it.
bool to_open_view(bool taken, std::string& error) {
    // `error` is written on refusal alone, and the result passes through unchanged, so a handler
    // can return this call directly.
    if (!taken) error = "no web view is open";
    return taken;
}

// Sets `on` only when the word is one of the two. On any other word it returns false without an
// error text, which makes the caller's row answer with its usage. Reading args[0] relies on the
// row asking for at least one word.
bool on_off(const SimLine& line, bool& on) {
    if (line.args[0] != "on" && line.args[0] != "off") return false;
    on = line.args[0] == "on";
    return true;
}

// The same contract as on_off for rows that take 0 or 1: "true" or "01" is refused, because the
// text is compared and not parsed as a number.
bool zero_one(const SimLine& line, bool& on) {
    if (line.args[0] != "0" && line.args[0] != "1") return false;
    on = line.args[0] == "1";
    return true;
}

}  // namespace

// The table is built once, on the first call, and shared by every Sim, so the handlers keep no
// state of their own and work on the Sim they are given. They capture nothing, which lets them
// convert to the plain function pointer in Command, and being written inside a member function
// they may reach Sim's private fields.
const std::vector<Sim::Command>& Sim::commands() {
    using P = Phase;
    static const std::vector<Command> table = {
        // ---- before start ----
        {"screen", P::setup, 2, 2, false, "screen W H (pixels)",
         [](Sim& sim, const SimLine& line, std::string&) {
             // Both sizes must lie in 1 to 16384, and nothing is stored until both have passed, so
             // a refused command leaves the old size in place. The bound also keeps the narrowing
             // to int exact.
             long w = 0, h = 0;
             if (!parse_long(line.args[0], w) || !parse_long(line.args[1], h) || w <= 0 || h <= 0 || w > 16384 ||
                 h > 16384)
                 return false;
             sim.device_state_.screen_width = static_cast<int>(w);
             sim.device_state_.screen_height = static_cast<int>(h);
             return true;
         }},
        {"version", P::setup, 0, -1, true, "version TEXT",
         [](Sim& sim, const SimLine& line, std::string&) {
             // Takes the rest of the line and not args[0], so a version text with spaces stays
             // whole.
             sim.device_state_.version_name = line.rest;
             return true;
         }},
        {"platform", P::setup, 1, 1, false, "platform android|ios|other",
         [](Sim& sim, const SimLine& line, std::string&) {
             const std::string& p = line.args[0];
             // Unknown words are turned away first; without this the last branch of the choice
             // below would take a misspelt name for `other`.
             if (p != "android" && p != "ios" && p != "other") return false;
             sim.device_state_.platform = p == "android" ? PlatformId::android
                                          : p == "ios"   ? PlatformId::ios
                                                         : PlatformId::other;
             return true;
         }},
        {"online", P::setup, 0, 0, false, nullptr,
         [](Sim& sim, const SimLine&, std::string&) {
             sim.device_state_.reachability = Reachability::via_local_area;
             return true;
         }},
        {"offline", P::setup, 0, 0, false, nullptr,
         [](Sim& sim, const SimLine&, std::string&) {
             sim.device_state_.reachability = Reachability::not_reachable;
             return true;
         }},
        {"setting", P::setup, 1, -1, false, "setting KEY VALUE",
         [](Sim& sim, const SimLine& line, std::string&) {
             // The first word is the key and all that follows it is the value, spaces included.
             // Pairs are appended in script order and a repeated key is not merged here.
             sim.setting_overrides_.emplace_back(line.args[0], rest_after(line.rest, 1));
             return true;
         }},
        {"granted", P::setup, 1, 1, false, "granted NAME",
         [](Sim& sim, const SimLine& line, std::string&) {
             sim.granted_.push_back(line.args[0]);
             return true;
         }},
        {"start", P::setup, 0, -1, false, nullptr,
         [](Sim& sim, const SimLine&, std::string& error) { return sim.start(error); }},

        // ---- once the hub runs ----
        {"frames", P::running, 1, 1, false, "frames N",
         [](Sim& sim, const SimLine& line, std::string&) {
             long n = 0;
             // Zero is a valid count; a negative number or a word that is no number gets the
             // usage.
             if (!parse_long(line.args[0], n) || n < 0) return false;
             sim.frames(n);
             return true;
         }},
        {"wait", P::running, 1, 1, false, "wait SECONDS",
         [](Sim& sim, const SimLine& line, std::string&) {
             double s = 0;
             if (!parse_double(line.args[0], s) || s < 0 || s > 1e6) return false;
             // Rounds up to whole frames, so a wait is not cut short: 0.01 s is 0.6 of a frame and
             // runs 1. The small subtraction absorbs floating-point error: a product a hair above
             // 30 would otherwise become 31 frames. The limit of 1e6 seconds keeps the count at 60
             // million, which fits a 32-bit long.
             sim.frames(static_cast<long>(std::ceil(s * 60.0 - 1e-9)));
             return true;
         }},
        {"level", P::running, 1, 1, false, "level N",
         [](Sim& sim, const SimLine& line, std::string& error) {
             long n = 0;
             if (!parse_long(line.args[0], n)) return false;
             GameObject& root = sim.root();
             // Looks on the scene root first, then through the whole tree by type name. The
             // static_cast rests on that name belonging to Level_Script alone.
             auto* levels = root.get_component<Level_Script>();
             if (!levels) levels = static_cast<Level_Script*>(find_component_named(root, "Level_Script"));
             // The number has no range check of its own: `level 7` looks for the child Game7, and
             // a number without such a child ends in the error below, as do a missing level
             // script, a missing container and a child without a Button.
             GameObject* button = levels && levels->game_btn_container
                                      ? levels->game_btn_container->child("Game" + std::to_string(n))
                                      : nullptr;
             Button* b = button ? button->get_component<Button>() : nullptr;
             if (!b) {
                 error = "the level screen has no button Game" + std::to_string(n);
                 return false;
             }
             // Unlike `press`, this does not ask whether the button is active in the hierarchy, so
             // a script can pick a level without first bringing up the level screen.
             b->click();
             return true;
         }},
        // A player taps a control of the scene: its Button runs its bindings, whatever screen is up.
        {"press", P::running, 0, -1, true, "press PATH (from the scene root, e.g. Canvas/Game_Complete_Menu/Next_Level)",
         [](Sim& sim, const SimLine& line, std::string& error) {
             const std::string& path = line.rest;
             // One leading slash is dropped, so /Canvas/Loader and Canvas/Loader name the same
             // object. Reading path[0] relies on the row's needs_rest, which keeps an empty path
             // from getting here.
             GameObject* target = sim.root().find(path[0] == '/' ? path.substr(1) : path);
             Button* b = target ? target->get_component<Button>() : nullptr;
             if (!b) {
                 error = "no button at '" + path + "'";
                 return false;
             }
             // Tested apart from the lookup so that the script's author can tell a wrong path from
             // a control that is there but hidden, be it by its own flag or by a parent's.
             if (!target->active_in_hierarchy()) {
                 error = "the control at '" + path + "' is not active in the hierarchy: a player cannot tap it";
                 return false;
             }
             b->click();
             return true;
         }},
        {"a11y-press", P::running, 0, -1, true, "a11y-press PATH (a path of the state's a11y list)",
         [](Sim& sim, const SimLine& line, std::string& error) {
             return through_a11y(sim, line.rest, &HeadlessAccessibility::press, "", error);
         }},
        {"a11y-focus", P::running, 0, -1, true, "a11y-focus PATH (a path of the state's a11y list)",
         [](Sim& sim, const SimLine& line, std::string& error) {
             return through_a11y(sim, line.rest, &HeadlessAccessibility::focus, " to focus", error);
         }},
        {"click", P::running, 1, 1, false, "click NAME",
         [](Sim& sim, const SimLine& line, std::string& error) {
             // Asks the scene root alone, without the search through the tree that `level` and
             // `call` make.
             Global* global = sim.root().get_component<Global>();
             if (!global) {
                 error = "the scene has no Global";
                 return false;
             }
             // click_fun takes an object, so one is made with the given name, even if the scene
             // already has one called that. transient_ owns it, which keeps it alive after this
             // command in case the hub holds on to it.
             sim.transient_.push_back(sim.runtime_->world->make_object(line.args[0]));
             global->click_fun(*sim.transient_.back());
             return true;
         }},
        {"call", P::running, 1, -1, false, "call [COMPONENT.]OPERATION [ARG]",
         [](Sim& sim, const SimLine& line, std::string& error) { return sim.call(line, error); }},
        {"message", P::running, 0, -1, true, "message TAIL",
         [](Sim& sim, const SimLine& line, std::string& error) {
             return to_open_view(sim.headless_->webviews.send_message(line.rest), error);
         }},
        {"loaded", P::running, 0, 1, false, "loaded [STATUS]",
         [](Sim& sim, const SimLine& line, std::string& error) {
             // Without an argument the page counts as loaded with status 200; an argument that is
             // no number gets the usage before the web view hears of anything.
             long status = 200;
             if (line.args.size() == 1 && !parse_long(line.args[0], status)) return false;
             return to_open_view(sim.headless_->webviews.report_loaded(static_cast<int>(status)), error);
         }},
        {"load-failed", P::running, 1, 1, false, "load-failed unreachable|missing|STATUS (400-599)",
         [](Sim& sim, const SimLine& line, std::string& error) {
             LoadFailure failure;
             long status = 0;
             const std::string& what = line.args[0];
             // The two named failures carry status 0 and a fixed message, while a number carries
             // itself and no message. `load-failed 503` becomes an http_status failure; 399 and
             // 600 fall outside the range and get the usage.
             if (what == "unreachable")
                 failure = {LoadError::unreachable, 0, {}, "Could not connect: Connection refused"};
             else if (what == "missing")
                 failure = {LoadError::missing_file, 0, {}, "File not found"};
             else if (parse_long(what, status) && status >= 400 && status <= 599)
                 failure = {LoadError::http_status, static_cast<int>(status), {}, {}};
             else
                 return false;
             return to_open_view(sim.headless_->webviews.report_failed(std::move(failure)), error);
         }},
        {"autoload", P::running, 1, 1, false, "autoload on|off",
         [](Sim& sim, const SimLine& line, std::string&) {
             bool on = false;
             if (!on_off(line, on)) return false;
             sim.headless_->webviews.set_autoload(on);
             return true;
         }},
        {"view-close", P::running, 0, -1, false, nullptr,
         [](Sim& sim, const SimLine&, std::string& error) {
             return to_open_view(sim.headless_->webviews.ask_close(), error);
         }},
        {"back", P::running, 0, 0, false, "back",
         [](Sim& sim, const SimLine&, std::string&) {
             sim.headless_->input.press_back();
             return true;
         }},
        // Whether the system has a handler for the addresses the hub hands it (a browser, say).
        {"open", P::running, 1, 1, false, "open ok|fail",
         [](Sim& sim, const SimLine& line, std::string&) {
             if (line.args[0] != "ok" && line.args[0] != "fail") return false;
             // Stays in force until the next `open` command: `fail` sets the flag and `ok` clears
             // it.
             sim.headless_->device.opens_fail = line.args[0] == "fail";
             return true;
         }},
        // A key of the keyboard goes down in the next frame; escape is the back key.
        {"key", P::running, 1, 1, false, "key up|down|left|right|tab|shift-tab|enter|space|escape|menu",
         [](Sim& sim, const SimLine& line, std::string&) {
             // Enter and space share one NavKey, so the hub cannot tell them apart. Escape is left
             // out of the map because it is no navigation key here: it goes through press_back,
             // just as the `back` command does.
             static const std::map<std::string, NavKey> keys{
                 {"up", NavKey::up},         {"down", NavKey::down},     {"left", NavKey::left},
                 {"right", NavKey::right},   {"tab", NavKey::next},      {"shift-tab", NavKey::previous},
                 {"enter", NavKey::activate}, {"space", NavKey::activate}, {"menu", NavKey::menu}};
             if (line.args[0] == "escape") {
                 sim.headless_->input.press_back();
                 return true;
             }
             const auto it = keys.find(line.args[0]);
             if (it == keys.end()) return false;
             sim.headless_->input.press_nav(it->second);
             return true;
         }},
        {"focus", P::running, 1, 1, false, "focus 0|1",
         [](Sim& sim, const SimLine& line, std::string&) {
             bool on = false;
             if (!zero_one(line, on)) return false;
             sim.runtime_->world->send_application_focus(on);
             return true;
         }},
        {"pause", P::running, 1, 1, false, "pause 0|1",
         [](Sim& sim, const SimLine& line, std::string&) {
             bool on = false;
             if (!zero_one(line, on)) return false;
             sim.runtime_->world->send_application_pause(on);
             return true;
         }},
        {"snapshot", P::running, 0, -1, true, "snapshot FILE",
         [](Sim& sim, const SimLine& line, std::string& error) {
#ifdef __EMSCRIPTEN__
             (void)sim;
             (void)line;
             // The row stays in the table in this build too, so a script gets this explanation
             // instead of an unknown command.
             error = "snapshot: this build has no renderer (the web build draws on a page's canvas)";
             return false;
#else
             Renderer renderer(default_assets_dir());
             renderer.overlay = headless_webview_overlay(sim.headless_->webviews);
             if (!renderer.snapshot_png(*sim.runtime_->world, line.rest, sim.device_state_.screen_width,
                                        sim.device_state_.screen_height)) {
                 error = "cannot write " + line.rest;
                 return false;
             }
             return true;
#endif
         }},
        {"dump", P::running, 0, -1, false, nullptr,
         [](Sim& sim, const SimLine&, std::string&) {
             // dump() without an indent gives JSON on a single line, which the one-event-a-line
             // output depends on; an indent would break it into several.
             sim.emit("state", hub_state(*sim.runtime_, sim.headless_->webviews).dump());
             return true;
         }},
        {"console", P::running, 1, 1, false, "console on|off",
         [](Sim& sim, const SimLine& line, std::string&) {
             bool on = false;
             if (!on_off(line, on)) return false;
             set_console_enabled(*sim.runtime_->world, on);
             return true;
         }},
        {"dialog", P::running, 1, 1, false, "dialog grant|deny",
         [](Sim& sim, const SimLine& line, std::string& error) {
             // The word is checked before the dialog is answered, so a misspelt one cannot count
             // as a denial.
             if (line.args[0] != "grant" && line.args[0] != "deny") return false;
             if (!sim.headless_->permissions.answer(line.args[0] == "grant")) {
                 error = "no permission dialog is open";
                 return false;
             }
             return true;
         }},
    };
    return table;
}

// Runs an operation by name in three steps: find the component, find the operation in its type,
// then shape the argument to the operation's signature. Each step that fails sets its own error,
// so the row's usage is not what the script sees for these.
bool Sim::call(const SimLine& line, std::string& error) {
    GameObject& root = this->root();
    // Without a dot the whole word is an operation of Global. The split is at the first dot:
    // `Menu_Script.open` gives type Menu_Script and operation open, and any later dot stays in the
    // operation's name.
    std::string target = line.args[0], type = "Global", op = target;
    if (auto dot = target.find('.'); dot != std::string::npos) {
        type = target.substr(0, dot);
        op = target.substr(dot + 1);
    }
    Component* c = find_component_named(root, type);
    if (!c) {
        error = "the scene has no component " + type;
        return false;
    }
    const Operation* operation = c->type().operation(op);
    if (!operation) {
        error = type + " has no operation " + op;
        return false;
    }
    std::string arg_text = rest_after(line.rest, 1);
    OpArg arg;
    if (operation->signature == OpSignature::object) {
        if (arg_text.empty()) {
            error = op + " takes an object: name one";
            return false;
        }
        // An object already in the scene is preferred. If none has the name, a new one is made and
        // kept in transient_, so an operation that only reads the name works with any text.
        GameObject* o = find_object_named(root, arg_text);
        if (!o) {
            transient_.push_back(runtime_->world->make_object(arg_text));
            o = transient_.back().get();
        }
        arg = o;
    } else if (!arg_text.empty() || operation->signature == OpSignature::text) {
        arg = arg_text;  // a text operation called without one gets the empty text
    } else if (operation->signature == OpSignature::integer) {
        error = op + " takes a whole number";
        return false;
    }
    if (!call_operation(*c, op, arg)) {
        error = op + " cannot take '" + arg_text + "'";
        return false;
    }
    return true;
}

}  // namespace qm
