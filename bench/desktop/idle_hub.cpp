// The hub's CPU use while nothing happens on screen: the real window, renderer and web views (headless sound
// and device), run by GTK's own main loop, measured over a span of seconds, with how often the main thread
// woke (its voluntary context switches: each is one sleep and one wake-up) and how many frames it ran. Two screens: the level screen
// (offline catalogue) and the host menu open over a running game (needs the content server's address).
//   bench_desktop_idle levels SECONDS
//   bench_desktop_idle host-menu SECONDS BASE_URL
#include <gtk/gtk.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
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
#include "platform/desktop/webkit_webview.h"
#include "platform/headless/headless.h"
#include "platform/ui/button.h"

namespace {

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
    bool over = false;
    guint source = g_timeout_add(static_cast<guint>(seconds * 1000), [](gpointer o) -> gboolean {
        *static_cast<bool*>(o) = true;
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
    return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// CPU seconds of the processes this one started that still run (WebKit's web and network processes).
double children_cpu_seconds() {
    double total = 0;
    const long tick = sysconf(_SC_CLK_TCK);
    // The web process runs inside a sandbox launcher: children of children count too.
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
        std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
        std::string text((std::istreambuf_iterator<char>(stat)), {});
        auto close = text.rfind(')');
        if (close == std::string::npos) continue;
        std::istringstream fields(text.substr(close + 2));
        std::string f;
        long utime = 0, stime = 0;
        for (int i = 3; i <= 15 && fields >> f; ++i) {
            if (i == 14) utime = std::atol(f.c_str());
            if (i == 15) stime = std::atol(f.c_str());
        }
        total += static_cast<double>(utime + stime) / tick;
    }
    return total;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string screen = argc > 1 ? argv[1] : "levels";
    const double seconds = argc > 2 ? std::atof(argv[2]) : 10;
    const std::string base = argc > 3 ? argv[3] : "";
    if ((screen != "levels" && screen != "host-menu") || !(seconds > 0) || (screen == "host-menu" && base.empty())) {
        std::fprintf(stderr, "usage: bench_desktop_idle levels|host-menu SECONDS [BASE_URL]\n");
        return 2;
    }
    if (!gtk_init_check()) {
        std::fprintf(stderr, "bench_desktop_idle: no display\n");
        return 1;
    }
    qm::set_log_sink([](qm::LogLevel, std::string_view) {});
    const std::string data = std::filesystem::temp_directory_path() / ("qm-bench-idle-" + std::to_string(getpid()));
    std::filesystem::create_directories(data);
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
        runtime.world->add_event_source([&] { window.input().begin_frame(); });
        if (auto started = runtime.start(qm::default_assets_dir() + "/scene.json"); !started) throw std::runtime_error(started.error());
        runtime.world->add_event_source([&] { images.poll(); });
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
        const double own0 = own_cpu_seconds(), children0 = children_cpu_seconds();
        const long pictures0 = window.pictures_drawn();
        const std::int64_t frames0 = runtime.world->time().frame;
        const long wakeups0 = own_wakeups();
        const gint64 t0 = g_get_monotonic_time();
        idle_for(seconds);
        const double wall = static_cast<double>(g_get_monotonic_time() - t0) / 1e6;
        const double wakeups = static_cast<double>(own_wakeups() - wakeups0) / wall;
        const double own = (own_cpu_seconds() - own0) / wall * 100;
        const double children = (children_cpu_seconds() - children0) / wall * 100;
        std::printf("%s: hub process %.2f%% of one core, its web processes %.2f%% more (over %.1f s); %ld frames, "
                    "%ld pictures drawn; the main thread woke %.2f times a second\n",
                    screen.c_str(), own, children, wall, static_cast<long>(runtime.world->time().frame - frames0),
                    window.pictures_drawn() - pictures0, wakeups);
        runtime.main_queue.set_wake(nullptr);
        window.detach();
    }
    std::filesystem::remove_all(data);
    return 0;
}
