/*
 * Assembles a complete hub inside the test process and drives it by running GLib's default main
 * context by hand. The constructor creates the window, the runtime and the backends, hands the
 * backends to the runtime's services as raw pointers, and only then starts the scene. Waiting goes
 * through pump_until, whether for the device probe, a condition of the test or a script's answer,
 * so the hub can keep working while a test waits. The destructor first cuts the links between
 * window, world and main queue, then releases the objects in a deliberate order.
 */
#include "browser_hub.h"

#include <gtk/gtk.h>
#include <unistd.h>

#include <cstdlib>
#include <stdexcept>

#include "app/global.h"
#include "catalogue/level_script.h"
#include "platform/ui/button.h"

namespace qm::test {

// The static's initialiser runs on the first call only, so later calls return that first answer
// even if the environment has changed since.
bool browser_available() {
    static const bool available = [] {
        if (!std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY")) return false;
        // The web process sandbox refuses to start as root; only a test run as root turns it off.
        if (geteuid() == 0) setenv("WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS", "1", 0);
        return static_cast<bool>(gtk_init_check());
    }();
    return available;
}

BrowserHub::BrowserHub(HubOptions options, const ExtraBackends& backends) {
    window_ = std::make_unique<DesktopWindow>(nullptr, options.width, options.height, default_assets_dir());
    Settings settings = *Settings::from_file(default_assets_dir() + "/settings.json");
    // Applied over the values from settings.json, and before the runtime takes the settings over,
    // so the runtime is built with the test's values.
    for (auto& [key, value] : options.settings) settings.set(key, value);
    runtime_ = std::make_unique<Runtime>(std::move(settings));
    HeadlessDeviceState state;
    state.version_name = "1.0";
    state.platform = PlatformId::other;
    state.reachability = options.reachability;
    state.data_folder = options.data_dir;
    state.screen_width = options.width;
    state.screen_height = options.height;
    audio_ = std::make_unique<HeadlessAudio>(runtime_->trace);
    device_ = std::make_unique<HeadlessDevice>(state, runtime_->trace);
    webviews_ = std::make_unique<WebKitWebViews>(runtime_->main_queue, window_->overlay());
    images_ = std::make_unique<DesktopImageLoader>(*runtime_->http);
    Services& s = runtime_->services;
    s.audio = audio_.get();
    s.input = &window_->input();
    s.device = device_.get();
    if (options.desktop_device) {
        probe_ = std::make_unique<ServerProbe>(runtime_->settings.get("remote_config_url"), 5);
        // Waits for an answer of either kind, not for a reachable server. After 60 seconds without
        // one, construction goes on regardless.
        pump_until([&] { return probe_->answers().has_value(); }, 60000);
        desktop_device_ = std::make_unique<DesktopDevice>(
            nullptr, window_->window(),
            DesktopDeviceOptions{options.width, options.height, "1.0", options.data_dir, false, probe_.get()});
        s.device = desktop_device_.get();
    }
    s.webviews = webviews_.get();
    s.images = images_.get();
    if (options.house_ads)
        house_ads_ = std::make_unique<HouseAds>(s, *runtime_->http, window_->overlay(), window_->window(),
                                                runtime_->settings);
    runtime_->world->add_event_source([this] {
        window_->input().begin_frame();
    });
    // Runs after the hub's own backends are set, so a test can replace them, and before the start,
    // so the scene begins with the replacements.
    if (backends) backends(s, *window_, *runtime_);
    if (auto started = runtime_->start(default_assets_dir() + "/scene.json"); !started) throw std::runtime_error(started.error());
    runtime_->world->add_event_source([this] { images_->poll(); });
    if (house_ads_) runtime_->world->add_event_source([this] { house_ads_->poll(); });
    // The callback holds a plain pointer to the window, which is why the destructor clears it
    // before the window goes.
    runtime_->main_queue.set_wake([window = window_.get()] { window->wake_from_any_thread(); });
    window_->attach(*runtime_->world);
    window_->present();
}

// The house ads go first because they were given the runtime's HTTP client and settings. The
// runtime goes before the audio and devices its services point to, and the window last, since the
// web views were built on its overlay.
BrowserHub::~BrowserHub() {
    window_->detach();
    runtime_->main_queue.set_wake(nullptr);
    house_ads_.reset();
    runtime_.reset();
    images_.reset();
    webviews_.reset();
    desktop_device_.reset();
    probe_.reset();
    device_.reset();
    audio_.reset();
    window_.reset();
    // Let the views that went finish going before the next test starts its own.
    pump_for(50);
}

bool BrowserHub::pump_until(const std::function<bool()>& done, int ms, bool wake) {
    // What a test did to the hub before it pumps (a call, a click) stands for the player's input.
    if (wake && window_) window_->wake();
    // GLib's monotonic clock counts microseconds: 15000 ms becomes 15,000,000. Widening before the
    // multiplication keeps long waits from overflowing an int.
    const gint64 until = g_get_monotonic_time() + static_cast<gint64>(ms) * 1000;
    while (true) {
        // A bounded batch, and bounded in time too: on a loaded machine the frame clock and drawing keep the
        // context busy, and an unbounded drain would never get back to the condition.
        int handled = 0;
        while (handled < 64 && g_main_context_pending(nullptr) && g_get_monotonic_time() <= until) {
            g_main_context_iteration(nullptr, FALSE);
            ++handled;
        }
        // Tested before the deadline, so a condition met by the last batch still counts, and it is
        // checked at least once even with a wait of 0 ms.
        if (done()) return true;
        if (g_get_monotonic_time() > until) return false;
        // Sleeps only after an idle pass, so waiting neither spins the processor nor delays
        // pending work.
        if (handled == 0) g_usleep(1000);
    }
}

void BrowserHub::pump_for(int ms) {
    pump_until([] { return false; }, ms);
}

std::optional<std::string> BrowserHub::js(const std::string& script, int ms) {
    WebKitBackend* current = webviews_->current();
    if (!current) return std::nullopt;
    return js_in(current->view(), script, ms);
}

// An empty result can mean no view, no answer in time or a script that failed; the three are not
// told apart.
std::optional<std::string> BrowserHub::js_in(WebKitWebView* view, const std::string& script, int ms) {
    if (!view) return std::nullopt;
    struct Answer {
        bool done = false;
        std::optional<std::string> value;
    };
    auto answer = std::make_shared<Answer>();
    // The answer may come after we stopped waiting: the callback keeps its own share of it.
    auto* held = new std::shared_ptr<Answer>(answer);
    webkit_web_view_evaluate_javascript(
        view, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr, nullptr,
        [](GObject* view, GAsyncResult* result, gpointer data) {
            // Takes back the heap-allocated share, so it is freed on every path through the
            // callback, including a late one.
            std::unique_ptr<std::shared_ptr<Answer>> a(static_cast<std::shared_ptr<Answer>*>(data));
            GError* error = nullptr;
            JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, &error);
            if (value) {
                char* text = jsc_value_to_string(value);
                (*a)->value = text ? text : "";
                g_free(text);
                g_object_unref(value);
            } else if (error) {
                g_error_free(error);
            }
            (*a)->done = true;
        },
        held);
    // Hub frames and page messages may be handled during this wait, so the hub's state can change
    // before the call returns.
    pump_until([&] { return answer->done; }, ms);
    return answer->value;
}

Global& BrowserHub::global() { return *world().scene_root()->get_component<Global>(); }

bool BrowserHub::press_level(int n) {
    auto* levels = world().find_component<Level_Script>();
    // Level 1 is looked up as the child "Game1"; a missing screen, container, child or button
    // makes the method return false.
    GameObject* button = levels && levels->game_btn_container
                             ? levels->game_btn_container->child("Game" + std::to_string(n))
                             : nullptr;
    Button* b = button ? button->get_component<Button>() : nullptr;
    if (!b) return false;
    // Goes straight to the button, with no pointer event through the window. The true that follows
    // means the button was found, not that a page has opened.
    b->click();
    return true;
}

}  // namespace qm::test
