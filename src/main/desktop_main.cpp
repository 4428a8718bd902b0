// quillmoor: the desktop hub a person plays. The same hub as quillmoor-sim, in a window, with the real web
// view and real sound; frames follow the display and real time.
#include <gtk/gtk.h>

#include <cstdlib>
#include <iostream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "main/runtime.h"
#include "platform/core/log.h"
#include "platform/desktop/desktop_device.h"
#include "platform/desktop/desktop_image_loader.h"
#include "platform/desktop/desktop_window.h"
#include "platform/desktop/house_ads.h"
#include "platform/desktop/sdl_audio.h"
#include "platform/desktop/webkit_webview.h"

#ifndef QM_VERSION_NAME
#define QM_VERSION_NAME "0"
#endif

namespace {

constexpr int default_width = 1600;
constexpr int default_height = 720;

struct Options {
    std::string data;
    std::string scene = qm::default_assets_dir() + "/scene.json";
    std::string settings = qm::default_assets_dir() + "/settings.json";
    std::vector<std::pair<std::string, std::string>> overrides;
    int screen_width = 0, screen_height = 0;  // 0: the window's size at start
    bool offline = false;
    // Not in the usage text: for the project's look checks.
    std::string screenshot;
    double screenshot_after = 2;
};

int usage(std::ostream& out, int status) {
    out << "usage: quillmoor [--data DIR] [--scene FILE] [--settings FILE] [--setting KEY=VALUE]...\n"
           "                 [--screen W H] [--offline]\n";
    return status;
}

bool parse_int(const char* text, int low, int high, int& out) {
    char* end = nullptr;
    long v = std::strtol(text, &end, 10);
    if (!*text || *end || v < low || v > high) return false;
    out = static_cast<int>(v);
    return true;
}

// 0 to go on; otherwise the exit status.
int parse(int argc, char** argv, Options& o) {
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        auto value = [&](std::string& out) {
            if (i + 1 >= argc) return false;
            out = argv[++i];
            return true;
        };
        std::string v;
        if (a == "--data") {
            if (!value(o.data)) return usage(std::cerr, 2);
        } else if (a == "--scene") {
            if (!value(o.scene)) return usage(std::cerr, 2);
        } else if (a == "--settings") {
            if (!value(o.settings)) return usage(std::cerr, 2);
        } else if (a == "--setting") {
            if (!value(v) || v.find('=') == std::string::npos || v.front() == '=') return usage(std::cerr, 2);
            o.overrides.emplace_back(v.substr(0, v.find('=')), v.substr(v.find('=') + 1));
        } else if (a == "--screen") {
            if (i + 2 >= argc || !parse_int(argv[i + 1], 1, 16384, o.screen_width) ||
                !parse_int(argv[i + 2], 1, 16384, o.screen_height))
                return usage(std::cerr, 2);
            i += 2;
        } else if (a == "--offline") {
            o.offline = true;
        } else if (a == "--screenshot") {
            if (!value(o.screenshot)) return usage(std::cerr, 2);
        } else if (a == "--after") {
            char* end = nullptr;
            if (!value(v) || (o.screenshot_after = std::strtod(v.c_str(), &end), *end) || !(o.screenshot_after >= 0))
                return usage(std::cerr, 2);
        } else if (a == "--help" || a == "-h") {
            return usage(std::cout, -1);
        } else {
            return usage(std::cerr, 2);
        }
    }
    return 0;
}

// The hub in its window: made when the window first ticks (its size is the screen), let go when it closes.
class DesktopHub {
public:
    DesktopHub(GtkApplication* app, Options options, qm::Settings settings)
        : app_(app), options_(std::move(options)), settings_(std::move(settings)) {}
    ~DesktopHub() {
        if (runtime_) stop();
    }
    DesktopHub(const DesktopHub&) = delete;
    DesktopHub& operator=(const DesktopHub&) = delete;

    void activate() {
        if (window_) return;
        int w = options_.screen_width ? options_.screen_width : default_width;
        int h = options_.screen_height ? options_.screen_height : default_height;
        window_ = std::make_unique<qm::DesktopWindow>(app_, w, h, qm::default_assets_dir());
        window_->on_ready = [this](int width, int height) { start(width, height); };
        window_->on_resize = [this](int width, int height) { fit(width, height); };
        window_->on_close = [this] { stop(); };
        window_->present();
    }

    int status() const { return status_; }

private:
    void start(int width, int height) {
        screen_w_ = options_.screen_width ? options_.screen_width : width;
        screen_h_ = options_.screen_height ? options_.screen_height : height;
        runtime_ = std::make_unique<qm::Runtime>(settings_);
        audio_ = std::make_unique<qm::SdlAudio>(qm::default_assets_dir());
        device_ = std::make_unique<qm::DesktopDevice>(
            app_, window_->window(),
            qm::DesktopDeviceOptions{screen_w_, screen_h_, QM_VERSION_NAME, options_.data, options_.offline});
        device_->on_quit = [this] { window_->close(); };
        device_->on_vibrate = [this] { window_->shake(); };
        webviews_ = std::make_unique<qm::WebKitWebViews>(window_->overlay());
        images_ = std::make_unique<qm::DesktopImageLoader>(*runtime_->http);
        house_ads_ = std::make_unique<qm::HouseAds>(runtime_->services, *runtime_->http, window_->overlay(),
                                                    window_->window(), runtime_->settings);
        fit(width, height);

        qm::Services& s = runtime_->services;
        s.audio = audio_.get();
        s.input = &window_->input();
        s.device = device_.get();
        s.webviews = webviews_.get();
        s.images = images_.get();
        qm::World& world = *runtime_->world;
        world.add_event_source([this] {
            window_->input().begin_frame();
            webviews_->poll();
        });
        try {
            runtime_->start(options_.scene);
        } catch (const std::exception& e) {
            std::cerr << "quillmoor: " << e.what() << '\n';
            status_ = 1;
            window_->close();
            return;
        }
        // After the runtime's HTTP pump, so that a finished download is seen in the frame it finished.
        world.add_event_source([this] { images_->poll(); });
        world.add_event_source([this] { house_ads_->poll(); });
        window_->attach(world);
        if (!options_.screenshot.empty())
            screenshot_source_ =
                g_timeout_add(static_cast<guint>(options_.screenshot_after * 1000), take_screenshot, this);
    }

    static gboolean take_screenshot(gpointer data) {
        auto* self = static_cast<DesktopHub*>(data);
        self->screenshot_source_ = 0;
        if (!self->window_->write_png(self->options_.screenshot)) self->status_ = 1;
        self->window_->close();
        return G_SOURCE_REMOVE;
    }

    void fit(int width, int height) {
        if (webviews_ && screen_w_ > 0 && screen_h_ > 0)
            webviews_->set_scale(static_cast<double>(width) / screen_w_, static_cast<double>(height) / screen_h_);
    }

    void stop() {
        if (screenshot_source_) g_source_remove(screenshot_source_);
        screenshot_source_ = 0;
        window_->detach();
        house_ads_.reset();  // its requests belong to the runtime's HTTP layer
        runtime_.reset();  // the hub first: its components hold sources, views and downloads of the backends
        images_.reset();
        webviews_.reset();
        device_.reset();
        audio_.reset();
    }

    GtkApplication* app_;
    Options options_;
    qm::Settings settings_;
    int status_ = 0;
    int screen_w_ = 0, screen_h_ = 0;
    guint screenshot_source_ = 0;
    std::unique_ptr<qm::DesktopWindow> window_;
    std::unique_ptr<qm::Runtime> runtime_;
    std::unique_ptr<qm::SdlAudio> audio_;
    std::unique_ptr<qm::DesktopDevice> device_;
    std::unique_ptr<qm::WebKitWebViews> webviews_;
    std::unique_ptr<qm::DesktopImageLoader> images_;
    std::unique_ptr<qm::HouseAds> house_ads_;
};

}  // namespace

int main(int argc, char** argv) {
    Options options;
    if (int status = parse(argc, argv, options)) return status < 0 ? 0 : status;
    qm::Settings settings;
    try {
        settings = qm::Settings::from_file(options.settings);
    } catch (const std::exception& e) {
        std::cerr << "quillmoor: " << e.what() << '\n';
        return 2;
    }
    for (auto& [key, value] : options.overrides) settings.set(key, value);

    GtkApplication* app = gtk_application_new("org.quillmoor.Hub", G_APPLICATION_NON_UNIQUE);
    int status = 0;
    {
        DesktopHub hub(app, std::move(options), std::move(settings));
        g_signal_connect(app, "activate", G_CALLBACK(+[](GtkApplication*, gpointer h) {
                             static_cast<DesktopHub*>(h)->activate();
                         }),
                         &hub);
        // Our own options are read above; GTK sees only the program's name.
        status = g_application_run(G_APPLICATION(app), 1, argv);
        if (status == 0) status = hub.status();
    }
    g_object_unref(app);
    return status;
}
