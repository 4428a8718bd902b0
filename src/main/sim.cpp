#include "main/sim.h"

#include <algorithm>
#include <cmath>
#include <iostream>
#include <sstream>

#include "app/global.h"
#include "catalogue/level_script.h"
#include "console/console.h"
#include "main/sim_ads.h"
#include "main/sim_state.h"
#include "platform/core/log.h"
#include "platform/headless/traced_http.h"
#include "platform/net/redact.h"
#include "platform/scene/scene_loader.h"
#include "platform/ui/button.h"
#ifndef __EMSCRIPTEN__
#include "platform/ui/renderer.h"
#endif

namespace qm {

namespace {

constexpr double frame_seconds = 1.0 / 60.0;
constexpr int progress_wait_ms = 40;
// A package being unpacked is waited for (bounded), so its outcome shows in the same frame on every machine.
constexpr int background_wait_ms = 10000;

std::vector<std::string> split(const std::string& line) {
    std::istringstream in(line);
    std::vector<std::string> words;
    for (std::string w; in >> w;) words.push_back(w);
    return words;
}

bool parse_long(const std::string& s, long& out) {
    try {
        std::size_t used = 0;
        out = std::stol(s, &used);
        return used == s.size();
    } catch (...) {
        return false;
    }
}

bool parse_double(const std::string& s, double& out) {
    try {
        std::size_t used = 0;
        out = std::stod(s, &used);
        return used == s.size() && std::isfinite(out);
    } catch (...) {
        return false;
    }
}

// Everything after the first `words` words of the line, leading blanks dropped.
std::string rest_after(const std::string& line, int words) {
    std::size_t at = 0;
    for (int i = 0; i < words; ++i) {
        at = line.find_first_not_of(" \t", at);
        if (at == std::string::npos) return "";
        at = line.find_first_of(" \t", at);
        if (at == std::string::npos) return "";
    }
    at = line.find_first_not_of(" \t", at);
    return at == std::string::npos ? "" : line.substr(at);
}

Component* find_component_named(GameObject& root, const std::string& type) {
    for (auto& c : root.components())
        if (c->alive() && c->type_name() == type) return c.get();
    for (auto& child : root.children())
        if (child->alive())
            if (Component* c = find_component_named(*child, type)) return c;
    return nullptr;
}

GameObject* find_object_named(GameObject& root, const std::string& name) {
    if (root.name == name) return &root;
    for (auto& child : root.children())
        if (child->alive())
            if (GameObject* o = find_object_named(*child, name)) return o;
    return nullptr;
}

}  // namespace

Sim::Sim(SimConfig config, std::ostream& out) : config_(std::move(config)), out_(out) {
    device_state_.version_name = QM_VERSION_NAME;
    device_state_.data_folder = config_.data_dir;
}

Sim::~Sim() {
    runtime_.reset();
    if (previous_sink_) set_log_sink(std::move(previous_sink_));
}

void Sim::emit(std::string_view kind, std::string_view text) {
    out_ << kind << ": " << mask_secrets(text) << '\n';
}

int Sim::run(std::istream& script, std::ostream& err) {
    std::string line;
    long number = 0;
    while (std::getline(script, line)) {
        ++number;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        std::string trimmed = rest_after(line, 0);
        if (trimmed.empty() || trimmed[0] == '#') continue;
        if (ended()) break;  // the hub quit: what follows would drive an app that is gone
        std::string error;
        if (!execute(trimmed, error)) {
            out_.flush();
            err << "script line " << number << ": " << mask_secrets(trimmed) << ": " << mask_secrets(error) << '\n';
            return 2;
        }
    }
    out_.flush();
    return 0;
}

bool Sim::execute(const std::string& line, std::string& error) {
    std::vector<std::string> words = split(line);
    if (words.empty()) return true;
    const std::string& cmd = words[0];
    std::vector<std::string> args(words.begin() + 1, words.end());
    std::string rest = rest_after(line, 1);
    if (cmd == "ad") return sim_ad_command(args, ad_script_, ads_.get(), error);
    bool handled = false;
    if (!before_start(cmd, args, rest, error, handled)) return false;
    if (handled) return true;
    if (!runtime_) {
        error = "the hub has not started: 'start' comes first";
        return false;
    }
    return running(cmd, args, rest, error);
}

bool Sim::before_start(const std::string& cmd, const std::vector<std::string>& args, const std::string& rest,
                       std::string& error, bool& handled) {
    static const std::vector<std::string> setup = {"screen", "version", "platform", "online",
                                                   "offline", "setting", "granted", "start"};
    if (std::find(setup.begin(), setup.end(), cmd) == setup.end()) return true;
    handled = true;
    if (runtime_) {
        error = "'" + cmd + "' belongs before 'start'";
        return false;
    }
    if (cmd == "screen") {
        long w = 0, h = 0;
        if (args.size() != 2 || !parse_long(args[0], w) || !parse_long(args[1], h) || w <= 0 || h <= 0 ||
            w > 16384 || h > 16384) {
            error = "usage: screen W H (pixels)";
            return false;
        }
        device_state_.screen_width = static_cast<int>(w);
        device_state_.screen_height = static_cast<int>(h);
    } else if (cmd == "version") {
        if (rest.empty()) {
            error = "usage: version TEXT";
            return false;
        }
        device_state_.version_name = rest;
    } else if (cmd == "platform") {
        if (args.size() != 1 || (args[0] != "android" && args[0] != "ios" && args[0] != "other")) {
            error = "usage: platform android|ios|other";
            return false;
        }
        device_state_.platform = args[0] == "android" ? PlatformId::android
                                 : args[0] == "ios"   ? PlatformId::ios
                                                      : PlatformId::other;
    } else if (cmd == "online" || cmd == "offline") {
        if (!args.empty()) {
            error = "'" + cmd + "' takes no argument";
            return false;
        }
        device_state_.reachability = cmd == "online" ? Reachability::via_local_area : Reachability::not_reachable;
    } else if (cmd == "setting") {
        if (args.empty()) {
            error = "usage: setting KEY VALUE";
            return false;
        }
        setting_overrides_.emplace_back(args[0], rest_after(rest, 1));
    } else if (cmd == "granted") {
        if (args.size() != 1) {
            error = "usage: granted NAME";
            return false;
        }
        granted_.push_back(args[0]);
    } else if (cmd == "start") {
        return start(error);
    }
    return true;
}

bool Sim::start(std::string& error) {
    Settings settings;
    try {
        settings = Settings::from_file(config_.settings_file);
    } catch (const std::exception& e) {
        error = e.what();
        return false;
    }
    for (auto& [k, v] : setting_overrides_) settings.set(k, v);
    previous_sink_ = set_log_sink([this](LogLevel level, std::string_view line) {
        emit(level == LogLevel::log ? "log" : level == LogLevel::warning ? "warning" : "error", line);
    });
    auto runtime = std::make_unique<Runtime>(std::move(settings));
    runtime->trace.set_sink([this](std::string_view kind, std::string_view text) { emit(kind, text); });
    runtime->http = std::make_unique<TracedHttp>(std::move(runtime->http), runtime->trace);
    runtime->services.http = runtime->http.get();
    headless_ = std::make_unique<HeadlessBackends>(runtime->services, *runtime->world, runtime->trace,
                                                   device_state_);
    for (const std::string& name : granted_) headless_->permissions.grant(name);
    ads_ = std::make_unique<HeadlessAds>(runtime->services, *runtime->world, ad_script_, runtime->trace);
    try {
        runtime->start(config_.scene_file);
    } catch (const std::exception& e) {
        error = e.what();
        return false;
    }
    runtime_ = std::move(runtime);
    frames(1);
    return true;
}

void Sim::frames(long count) {
    for (long i = 0; i < count && !ended(); ++i) {
        if (runtime_->http->in_flight()) runtime_->http->wait_for_progress(progress_wait_ms);
        if (runtime_->background.busy()) runtime_->background.wait_idle(background_wait_ms);
        runtime_->frame(frame_seconds);
    }
}

bool Sim::running(const std::string& cmd, const std::vector<std::string>& args, const std::string& rest,
                  std::string& error) {
    World& world = *runtime_->world;
    GameObject& root = *world.scene_root();
    Global* global = root.get_component<Global>();
    auto need_args = [&](std::size_t n, const char* usage) {
        if (args.size() == n) return true;
        error = std::string("usage: ") + usage;
        return false;
    };
    auto flag = [&](const char* usage, bool& out) {
        if (!need_args(1, usage)) return false;
        if (args[0] != "0" && args[0] != "1") {
            error = std::string("usage: ") + usage;
            return false;
        }
        out = args[0] == "1";
        return true;
    };

    if (cmd == "frames") {
        long n = 0;
        if (!need_args(1, "frames N") || !parse_long(args[0], n) || n < 0) {
            error = "usage: frames N";
            return false;
        }
        frames(n);
    } else if (cmd == "wait") {
        double s = 0;
        if (!need_args(1, "wait SECONDS") || !parse_double(args[0], s) || s < 0 || s > 1e6) {
            error = "usage: wait SECONDS";
            return false;
        }
        frames(static_cast<long>(std::ceil(s * 60.0 - 1e-9)));
    } else if (cmd == "level") {
        long n = 0;
        if (!need_args(1, "level N") || !parse_long(args[0], n)) {
            error = "usage: level N";
            return false;
        }
        auto* levels = root.get_component<Level_Script>();
        if (!levels) levels = static_cast<Level_Script*>(find_component_named(root, "Level_Script"));
        GameObject* button = levels && levels->game_btn_container
                                 ? levels->game_btn_container->child("Game" + std::to_string(n))
                                 : nullptr;
        Button* b = button ? button->get_component<Button>() : nullptr;
        if (!b) {
            error = "the level screen has no button Game" + std::to_string(n);
            return false;
        }
        b->click();
    } else if (cmd == "press") {
        // A player taps a control of the scene: its Button runs its bindings, whatever screen is up.
        if (rest.empty()) {
            error = "usage: press PATH (from the scene root, e.g. Canvas/Game_Complete_Menu/Next_Level)";
            return false;
        }
        GameObject* target = root.find(rest[0] == '/' ? rest.substr(1) : rest);
        Button* b = target ? target->get_component<Button>() : nullptr;
        if (!b) {
            error = "no button at '" + rest + "'";
            return false;
        }
        if (!target->active_in_hierarchy()) {
            error = "the control at '" + rest + "' is not active in the hierarchy: a player cannot tap it";
            return false;
        }
        b->click();
    } else if (cmd == "click") {
        if (!need_args(1, "click NAME")) return false;
        if (!global) {
            error = "the scene has no Global";
            return false;
        }
        transient_.push_back(world.make_object(args[0]));
        global->click_fun(*transient_.back());
    } else if (cmd == "call") {
        if (args.empty()) {
            error = "usage: call [COMPONENT.]OPERATION [ARG]";
            return false;
        }
        std::string target = args[0], type = "Global", op = target;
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
        std::string arg_text = rest_after(rest, 1);
        OpArg arg;
        if (operation->signature == OpSignature::object) {
            if (arg_text.empty()) {
                error = op + " takes an object: name one";
                return false;
            }
            GameObject* o = find_object_named(root, arg_text);
            if (!o) {
                transient_.push_back(world.make_object(arg_text));
                o = transient_.back().get();
            }
            arg = o;
        } else if (!arg_text.empty()) {
            arg = arg_text;
        } else if (operation->signature == OpSignature::integer) {
            error = op + " takes a whole number";
            return false;
        }
        if (!call_operation(*c, op, arg)) {
            error = op + " cannot take '" + arg_text + "'";
            return false;
        }
    } else if (cmd == "message") {
        if (rest.empty()) {
            error = "usage: message TAIL";
            return false;
        }
        if (!headless_->webviews.send_message(rest)) {
            error = "no web view is open";
            return false;
        }
    } else if (cmd == "loaded") {
        long status = 200;
        if (args.size() > 1 || (args.size() == 1 && !parse_long(args[0], status))) {
            error = "usage: loaded [STATUS]";
            return false;
        }
        if (!headless_->webviews.report_loaded(static_cast<int>(status))) {
            error = "no web view is open";
            return false;
        }
    } else if (cmd == "load-failed") {
        LoadFailure failure;
        long status = 0;
        if (args.size() == 1 && args[0] == "unreachable") {
            failure = {LoadError::unreachable, 0, {}, "Could not connect: Connection refused"};
        } else if (args.size() == 1 && args[0] == "missing") {
            failure = {LoadError::missing_file, 0, {}, "File not found"};
        } else if (args.size() == 1 && parse_long(args[0], status) && status >= 400 && status <= 599) {
            failure = {LoadError::http_status, static_cast<int>(status), {}, {}};
        } else {
            error = "usage: load-failed unreachable|missing|STATUS (400-599)";
            return false;
        }
        if (!headless_->webviews.report_failed(std::move(failure))) {
            error = "no web view is open";
            return false;
        }
    } else if (cmd == "autoload") {
        if (!need_args(1, "autoload on|off") || (args[0] != "on" && args[0] != "off")) {
            error = "usage: autoload on|off";
            return false;
        }
        headless_->webviews.set_autoload(args[0] == "on");
    } else if (cmd == "view-close") {
        if (!headless_->webviews.ask_close()) {
            error = "no web view is open";
            return false;
        }
    } else if (cmd == "back") {
        if (!need_args(0, "back")) return false;
        headless_->input.press_back();
    } else if (cmd == "focus") {
        bool on = false;
        if (!flag("focus 0|1", on)) return false;
        world.send_application_focus(on);
    } else if (cmd == "pause") {
        bool on = false;
        if (!flag("pause 0|1", on)) return false;
        world.send_application_pause(on);
    } else if (cmd == "snapshot") {
        if (rest.empty()) {
            error = "usage: snapshot FILE";
            return false;
        }
#ifdef __EMSCRIPTEN__
        error = "snapshot: this build has no renderer (the web build draws on a page's canvas)";
        return false;
#else
        Renderer renderer(default_assets_dir());
        renderer.overlay = headless_webview_overlay(headless_->webviews);
        if (!renderer.snapshot_png(world, rest, device_state_.screen_width, device_state_.screen_height)) {
            error = "cannot write " + rest;
            return false;
        }
#endif
    } else if (cmd == "dump") {
        emit("state", hub_state(*runtime_, headless_->webviews).dump());
    } else if (cmd == "console") {
        if (!need_args(1, "console on|off") || (args[0] != "on" && args[0] != "off")) {
            error = "usage: console on|off";
            return false;
        }
        set_console_enabled(world, args[0] == "on");
    } else if (cmd == "dialog") {
        if (!need_args(1, "dialog grant|deny") || (args[0] != "grant" && args[0] != "deny")) {
            error = "usage: dialog grant|deny";
            return false;
        }
        if (!headless_->permissions.answer(args[0] == "grant")) {
            error = "no permission dialog is open";
            return false;
        }
    } else {
        error = "unknown command '" + cmd + "'";
        return false;
    }
    return true;
}

}  // namespace qm
