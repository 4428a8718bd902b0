// The hub's CPU use while nothing happens on screen: the real window, renderer and web views (headless sound
// and device), run by GTK's own main loop, measured over a span of seconds, with how often the main thread
// woke (its voluntary context switches: each is one sleep and one wake-up), how many frames it ran, and what
// WebKit's web processes used meanwhile. Three cases: the level screen (offline catalogue), the host menu
// open over a running game, and a house ad's spans (both need the content server's address).
//   bench_desktop_idle levels SECONDS
//   bench_desktop_idle host-menu SECONDS BASE_URL
//   bench_desktop_idle house-ad SECONDS BASE_URL
#include <gtk/gtk.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/global.h"
#include "catalogue/level_script.h"
#include "main/runtime.h"
#include "platform/core/log.h"
#include "platform/desktop/desktop_image_loader.h"
#include "platform/desktop/desktop_window.h"
#include "platform/desktop/house_ad_view.h"
#include "platform/desktop/house_ads.h"
#include "platform/desktop/webkit_webview.h"
#include "platform/headless/headless.h"
#include "platform/ui/button.h"

namespace {

// Steps the default GLib context without blocking until the condition holds or the deadline
// passes. The condition is tested before the clock, so one that already holds succeeds even with
// zero seconds. A condition that is always false turns this into a fixed delay during which the
// hub keeps running. The wake-up every millisecond costs CPU itself, so main calls it only outside
// the measured span.
bool pump_until(const std::function<bool()>& done, double seconds) {
    const gint64 until = g_get_monotonic_time() + static_cast<gint64>(seconds * 1e6);
    while (!done()) {
        if (g_get_monotonic_time() > until) return false;
        g_main_context_iteration(nullptr, FALSE);
        g_usleep(1000);
    }
    return true;
}

// Runs GTK's main loop as the desktop hub does: blocking until something is due.
void idle_for(double seconds) {
    // The timer writes to this stack variable through a raw pointer; that is sound because the
    // loop below cannot end before the callback has run.
    bool over = false;
    // GLib takes whole milliseconds: 2.5 seconds become 2500, and any fraction of a millisecond is
    // cut off.
    guint source = g_timeout_add(static_cast<guint>(seconds * 1000), [](gpointer o) -> gboolean {
        *static_cast<bool*>(o) = true;
        // The source removes itself after firing once, so its id needs no later cleanup.
        return G_SOURCE_REMOVE;
    }, &over);
    while (!over) g_main_context_iteration(nullptr, TRUE);
    (void)source;
}

// The times this thread went to sleep (and so was woken again) since it started.
long own_wakeups() {
    std::ifstream status("/proc/self/task/" + std::to_string(gettid()) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("voluntary_ctxt_switches:", 0) == 0) return std::atol(line.c_str() + 24);
    return -1;
}

double own_cpu_seconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    // User and system time together: 1.7 s and 0.6 s give 1 + 0 + (700000 + 600000) / 1e6 = 2.3.
    return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// The processes this one started (WebKit's web and network processes), by id: whether each is a web
// process, and the CPU seconds it used.
struct Child {
    bool web = false;
    double seconds = 0;
};

std::string read_file(const std::string& path) {
    std::ifstream in(path);
    return {std::istreambuf_iterator<char>(in), {}};
}

std::map<long, Child> children() {
    std::map<long, Child> out;
    const long tick = sysconf(_SC_CLK_TCK);
    // The web process may run inside a sandbox launcher: children of children count too.
    std::vector<long> pids, parents{static_cast<long>(getpid())};
    while (!parents.empty()) {
        long parent = parents.back();
        parents.pop_back();
        std::error_code ec;
        for (const auto& task : std::filesystem::directory_iterator("/proc/" + std::to_string(parent) + "/task", ec)) {
            std::ifstream list(task.path() / "children");
            for (long pid; list >> pid;) {
                pids.push_back(pid);
                parents.push_back(pid);
            }
        }
    }
    for (long pid : pids) {
        const std::string text = read_file("/proc/" + std::to_string(pid) + "/stat");
        auto close = text.rfind(')');
        if (close == std::string::npos) continue;
        std::istringstream fields(text.substr(close + 2));
        std::string f;
        long utime = 0, stime = 0;
        for (int i = 3; i <= 15 && fields >> f; ++i) {
            if (i == 14) utime = std::atol(f.c_str());
            if (i == 15) stime = std::atol(f.c_str());
        }
        // The kernel keeps 15 characters of the name: "WebKitWebProces".
        const bool web = read_file("/proc/" + std::to_string(pid) + "/comm").rfind("WebKitWebProces", 0) == 0;
        out[pid] = {web, static_cast<double>(utime + stime) / tick};
    }
    return out;
}

// The figures of one still span: the hub's CPU, its web processes', its frames, pictures and wake-ups.
void measure(const char* what, double seconds, qm::World& world, qm::DesktopWindow& window) {
    const double own0 = own_cpu_seconds();
    const std::map<long, Child> children0 = children();
    const long pictures0 = window.pictures_drawn();
    const std::int64_t frames0 = world.time().frame;
    const long wakeups0 = own_wakeups();
    const gint64 t0 = g_get_monotonic_time();
    idle_for(seconds);
    const double wall = static_cast<double>(g_get_monotonic_time() - t0) / 1e6;
    const double wakeups = static_cast<double>(own_wakeups() - wakeups0) / wall;
    const double own = (own_cpu_seconds() - own0) / wall * 100;
    // A process that ended during the span took its figure with it: those running at its end count.
    double web = 0, other = 0;
    int web_processes = 0;
    for (const auto& [pid, child] : children()) {
        auto before = children0.find(pid);
        const double used = child.seconds - (before != children0.end() ? before->second.seconds : 0);
        (child.web ? web : other) += used / wall * 100;
        web_processes += child.web;
    }
    std::printf("%s: hub process %.2f%% of one core, its web process%s %.2f%% (%d running), WebKit's other "
                "processes %.2f%% (over %.1f s); %ld frames, %ld pictures drawn; the main thread woke %.2f times "
                "a second\n",
                what, own, web_processes == 1 ? "" : "es", web, web_processes, other, wall,
                static_cast<long>(world.time().frame - frames0), window.pictures_drawn() - pictures0, wakeups);
    std::fflush(stdout);
}

// The house ad of the host menu's walkthrough control, from start to close: while it counts down, once it
// stands still with its close control, and after it closed. Then network A's banner, shown and hidden.
bool house_ad_spans(qm::Runtime& runtime, qm::DesktopWindow& window, qm::HouseAds& ads, double seconds) {
    qm::World& world = *runtime.world;
    Global& g = *world.scene_root()->get_component<Global>();
    if (!pump_until([&] { return ads.a.describe().find("loaded: Rewarded_Android") != std::string::npos; }, 30)) {
        std::fprintf(stderr, "bench_desktop_idle: network A's rewarded ad did not load\n");
        return false;
    }
    g.menu_btn_clicked();
    g.walkthrough_ad_mc->get_component<qm::Button>()->click();
    window.wake();
    if (!pump_until([&] { return ads.a.screen() && world.time().time_scale == 0; }, 30)) {
        std::fprintf(stderr, "bench_desktop_idle: the ad did not start\n");
        return false;
    }
    // The page counts five seconds down, once a second.
    pump_until([] { return false; }, 0.5);
    measure("house ad, counting down", 4, world, window);
    pump_until([] { return false; }, 1.5);
    measure("house ad, still (its close control shown)", seconds, world, window);
    auto* view = dynamic_cast<qm::HouseAdView*>(ads.a.screen());
    const char* close = "document.getElementById('close').click()";
    webkit_web_view_evaluate_javascript(view->view(), close, -1, nullptr, nullptr, nullptr, nullptr, nullptr);
    if (!pump_until([&] { return !ads.a.screen() && world.time().time_scale == 1; }, 30)) {
        std::fprintf(stderr, "bench_desktop_idle: the ad did not close\n");
        return false;
    }
    g.menu_btn_clicked();  // the host menu goes too
    window.wake();
    // The menu's fade and the placement's next load run their course first.
    pump_until([] { return false; }, 1);
    pump_until([&] { return world.at_rest(); }, 30);
    measure("house ad closed, back at the level screen", seconds, world, window);
    ads.a.banner_show("Banner_Android", {});
    window.wake();
    pump_until([&] { return ads.a.describe().find("on screen: the banner") != std::string::npos; }, 30);
    pump_until([] { return false; }, 3);  // its page loads
    measure("network A's banner on screen", seconds, world, window);
    ads.a.banner_hide(false);
    window.wake();
    pump_until([] { return false; }, 2);
    measure("network A's banner hidden (kept for its next showing)", seconds, world, window);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string screen = argc > 1 ? argv[1] : "levels";
    const double seconds = argc > 2 ? std::atof(argv[2]) : 10;
    const std::string base = argc > 3 ? argv[3] : "";
    const bool known = screen == "levels" || screen == "host-menu" || screen == "house-ad";
    if (!known || !(seconds > 0) || (screen != "levels" && base.empty())) {
        std::fprintf(stderr, "usage: bench_desktop_idle levels|host-menu|house-ad SECONDS [BASE_URL]\n");
        return 2;
    }
    // The web process sandbox refuses to start as root.
    if (geteuid() == 0) setenv("WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS", "1", 0);
    if (!gtk_init_check()) {
        std::fprintf(stderr, "bench_desktop_idle: no display\n");
        return 1;
    }
    qm::set_log_sink([](qm::LogLevel, std::string_view) {});
    const std::string data = std::filesystem::temp_directory_path() / ("qm-bench-idle-" + std::to_string(getpid()));
    std::filesystem::create_directories(data);
    bool ok = true;
    {
        qm::DesktopWindow window(nullptr, 1600, 720, qm::default_assets_dir());
        qm::Settings settings = *qm::Settings::from_file(qm::default_assets_dir() + "/settings.json");
        if (!base.empty()) {
            settings.set("remote_config_url", base + "/remote-config.json");
            settings.set("content_base_url", base);
        }
        qm::Runtime runtime(std::move(settings));
        qm::HeadlessDeviceState state;
        state.version_name = "1.0";
        state.reachability = base.empty() ? qm::Reachability::not_reachable : qm::Reachability::via_local_area;
        state.data_folder = data;
        qm::HeadlessAudio audio(runtime.trace);
        qm::HeadlessDevice device(state, runtime.trace);
        qm::WebKitWebViews webviews(runtime.main_queue, window.overlay());
        qm::DesktopImageLoader images(*runtime.http);
        qm::Services& s = runtime.services;
        s.audio = &audio;
        s.input = &window.input();
        s.device = &device;
        s.webviews = &webviews;
        s.images = &images;
        std::unique_ptr<qm::HouseAds> ads;
        if (screen == "house-ad")
            ads = std::make_unique<qm::HouseAds>(s, *runtime.http, window.overlay(), window.window(), runtime.settings);
        runtime.world->add_event_source([&] { window.input().begin_frame(); });
        if (auto started = runtime.start(qm::default_assets_dir() + "/scene.json"); !started) throw std::runtime_error(started.error());
        runtime.world->add_event_source([&] { images.poll(); });
        if (ads) runtime.world->add_event_source([&] { ads->poll(); });
        runtime.main_queue.set_wake([&window] { window.wake_from_any_thread(); });
        window.attach(*runtime.world);
        window.present();
        Global& g = *runtime.world->scene_root()->get_component<Global>();
        bool ready = pump_until([&] { return g.Levels && g.Levels->active_in_hierarchy(); }, 30);
        if (ready && screen == "host-menu") {
            auto* levels = runtime.world->find_component<Level_Script>();
            qm::GameObject* button = levels->game_btn_container->child("Game1");
            button->get_component<qm::Button>()->click();
            window.wake();  // a click outside the window's own input
            ready = pump_until([&] { return webviews.current() != nullptr; }, 30);
            pump_until([] { return false; }, 4);  // the page loads and settles
            g.menu_btn_clicked();
            window.wake();
        }
        if (!ready) {
            std::fprintf(stderr, "bench_desktop_idle: the %s screen did not come\n", screen.c_str());
            return 1;
        }
        pump_until([] { return false; }, 2);  // fades and first downloads settle
        if (ads)
            ok = house_ad_spans(runtime, window, *ads, seconds);
        else
            measure(screen.c_str(), seconds, *runtime.world, window);
        runtime.main_queue.set_wake(nullptr);
        window.detach();
        ads.reset();
    }
    std::filesystem::remove_all(data);
    return ok ? 0 : 1;
}
