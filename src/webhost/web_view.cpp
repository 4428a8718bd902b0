/*
 * Opens the game's page in an embedded view under the scene root and carries what the page and the
 * hub tell each other. start() has to run first: it finds the controller, wires the view's events
 * to this component and loads the address. After that the events drive the code: a finished load
 * hands over the coins, a failed one is logged, and a message is parsed and turned into a
 * controller call. The controller handle, the view handle in Global and page_home_btn are
 * class-level, so they are shared and outlast one component.
 */
#include "webhost/web_view.h"

#include "app/global.h"
#include "platform/core/log.h"
#include "platform/core/services.h"
#include "platform/core/world.h"
#include "platform/device/device.h"
#include "platform/fs/files.h"
#include "platform/net/redact.h"
#include "platform/net/url_text.h"
#include "platform/tween/tweens.h"
#include "platform/ui/image.h"
#include "platform/webview/webview.h"

using namespace qm;

// The first `name` wins and other arguments are skipped: "P?x=1&name=a&name=b" gives path "P" and
// name "a". With no '?' the whole message is the path.
PageMessage parse_page_message(const std::string& message) {
    PageMessage m;
    std::size_t q = message.find('?');
    m.path = message.substr(0, q);
    if (q == std::string::npos) return m;
    std::string_view query(message);
    query.remove_prefix(q + 1);
    while (!query.empty()) {
        std::size_t amp = query.find('&');
        std::string_view pair = query.substr(0, amp);
        std::size_t eq = pair.find('=');
        // The key is decoded before it is compared, so an escaped spelling of `name` counts too. A
        // bare "name" with no '=' sets has_name and leaves the value empty.
        std::string key = percent_decode(pair.substr(0, eq));
        if (key == "name" && !m.has_name) {
            m.has_name = true;
            m.name = eq == std::string_view::npos ? std::string() : percent_decode(pair.substr(eq + 1));
        }
        // The last pair has no '&' after it. Without this break, npos + 1 would wrap to 0, nothing
        // would be removed and the loop would never end.
        if (amp == std::string_view::npos) break;
        query.remove_prefix(amp + 1);
    }
    return m;
}

void WebView::describe(TypeBuilder<WebView>& t) {
    t.op("coin_pass_game", &WebView::coin_pass_game).op("Restart", &WebView::Restart);
}

void WebView::start() {
    Global = find_global(*this);
    Global::webview_activated = true;
    // The flag is class-level, so a claim made by the previous game's page would otherwise still
    // hold for this one.
    page_home_btn = false;
    if (WebViews* views = services().webviews) {
        views->allow_script(true);
        views->allow_script_windows(true);
    }
    GameObject* holder = &game_object().root().add_child("Game_WebView");
    auto& view = holder->add_component<EmbeddedWebView>();
    // The callbacks hold a Ref, not a bare `this`, since the view sits on another object and may
    // outlive this component. Once it is gone, events are dropped and a close request is granted.
    Ref<WebView> self(this);
    WebViewEvents events;
    events.page_finished = [self](int status, const std::string& url) {
        if (self) self->on_page_finished(status, url);
    };
    events.load_failed = [self](const LoadFailure& failure) {
        if (self) self->on_load_failed(failure);
    };
    events.should_close = [self]() { return self ? self->on_should_close() : true; };
    events.message = [self](const std::string& m) {
        if (self) self->on_message(m);
    };
    view.create(std::move(events));
    webView = Ref<EmbeddedWebView>(&view);
    Global::GlobalwebView = webView;

    Device& device = *services().device;
    view.set_background({0, 0, 0, 1});
    view.set_frame({0, 0, device.screen_width(), device.screen_height()});
    const std::string folder = path_join(device.data_folder(), concat("Game", Global::current_game_num));
    std::string address;
    // The Build folder decides the source: for game 3, an existing Game3/Build loads
    // Game3/index.html from the data folder, and otherwise current_web_url is loaded. File access
    // is switched on only for the local package.
    if (services().files->folder_exists(path_join(folder, "Build"))) {
        view.set_file_access(true);
        view.set_wide_viewport(true);
        address = path_join(folder, "index.html");
    } else {
        address = Global::current_web_url;
    }
    view.load(address);
    debug_log(concat("url...", address));
    view.show(0.4f);
    view.focus();  // the game's keys work without a click into it first
}

void WebView::on_page_finished(int /*status*/, const std::string& /*url*/) {
    if (Global && Global->Black_mc) {
        Global->Black_mc->set_active(true);
        if (auto* image = Global->Black_mc->get_component<Image>(); image && services().tweens)
            services().tweens->fade(*image, 1.0f, 0.0f);
    }
    // Sent after each finished load, because a newly loaded page does not know the count: 50 coins
    // become "coin_update_call(50);".
    if (webView) webView->evaluate(concat("coin_update_call(", Global::Coins, ");"));
}

// The player sees the failure on the game's overlay card; the log gets one line a failed load.
void WebView::on_load_failed(const LoadFailure& failure) {
    std::string line = concat("Page failed to load: ", address_without_query(failure.address));
    if (failure.kind == LoadError::http_status) line += concat(" (HTTP ", failure.status, ")");
    if (!failure.detail.empty()) line += concat(" (", redact_text(failure.detail), ")");
    debug_error(line);
}

bool WebView::on_should_close() {
    debug_log("webview should close");
    // The view goes with its object: every holder, GlobalwebView included, reads none from now on.
    if (EmbeddedWebView* view = webView.get()) view->close();
    webView = nullptr;
    return true;
}

void WebView::on_message(const std::string& message) {
    PageMessage m = parse_page_message(message);
    if (m.path != "Quillmoor_1" || !m.has_name || !Global) return;
    if (m.name == "game_init") {
        debug_log("webview_init");
        Global->sound_update_fun();
    } else if (m.name == "own_home_btn") {
        page_home_btn = true;
    } else if (m.name == "Home_btn") {
        Global->menu_btn_clicked();
    } else if (m.name == "game_end") {
        Global->level_completed();
    }
    // "next_bg_ad" and "mid_ad" are accepted and change nothing; anything else is dropped.
}

// Applies the sound settings, then sends the coins to the open page through a different page
// function than the one used after a load. The existence check must come before GlobalwebView is
// dereferenced.
void WebView::coin_pass_game() {
    if (!Global) return;
    Global->game_music_control();
    Global->game_vfx_control();
    if (Global::webview_exists()) Global::GlobalwebView->evaluate(concat("coin_update_fun(", Global::Coins, ");"));
}

// Reloads within the same view: start() does not run again, so the event wiring and page_home_btn
// stay as they are.
void WebView::Restart() {
    if (webView) webView->reload();
}
