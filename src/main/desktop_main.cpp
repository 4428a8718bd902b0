// quillmoor: the desktop hub a person plays. The same hub as quillmoor-sim, in a window, with the real web
// view and real sound; frames follow the display and real time.
#include <gtk/gtk.h>

#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "console/console.h"
#include "main/desktop_options.h"
#include "main/runtime.h"
#include "platform/core/log.h"
#include "platform/desktop/desktop_accessibility.h"
#include "platform/desktop/desktop_clipboard.h"
#include "platform/desktop/desktop_device.h"
#include "platform/desktop/desktop_image_loader.h"
#include "platform/desktop/desktop_permissions.h"
#include "platform/desktop/desktop_push.h"
#include "platform/desktop/desktop_window.h"
#include "platform/desktop/gobject_ref.h"
#include "platform/desktop/house_ads.h"
#include "platform/desktop/sdl_audio.h"
#include "platform/desktop/webkit_webview.h"
#include "platform/desktop/window_memory.h"
#include "platform/settings/http_settings.h"
#include "platform/fs/data_lock.h"

#ifndef QM_VERSION_NAME
#define QM_VERSION_NAME "0"
#endif

namespace {

constexpr int default_width = 1600;
constexpr int default_height = 720;

using Options = qm::DesktopOptions;

// The hub in its window: made when the drawing area first has its size (the screen), let go when it closes.
class DesktopHub {
public:
    DesktopHub(GtkApplication* app, Options options, qm::Settings settings, std::string data_folder)
        : app_(app),
          options_(std::move(options)),
          settings_(std::move(settings)),
          data_folder_(std::move(data_folder)) {}
    ~DesktopHub() {
        if (runtime_) stop();
    }
    DesktopHub(const DesktopHub&) = delete;
    DesktopHub& operator=(const DesktopHub&) = delete;

    void activate() {
        // A second launch on this data folder: the session bus brought its activation here.
        if (window_) {
            window_->present();
            return;
        }
        // Without a session bus every launch is the first; the folder's lock keeps the second from running.
        std::error_code ec;
        std::filesystem::create_directories(data_folder_, ec);
        auto taken = qm::DataLock::take(data_folder_);
        if (!taken) {
            std::cerr << "quillmoor: " << taken.error() << '\n';
            status_ = 1;
            return;
        }
        lock_ = *std::move(taken);
        if (!lock_->held()) qm::debug_warning(lock_->warning());
        // Whether the configured server answers is known by the time the hub asks, a few frames on.
        if (!options_.offline) {
            std::string server = settings_.get("remote_config_url");
            if (server.empty()) server = settings_.get("content_base_url");
            probe_ = std::make_unique<qm::ServerProbe>(server, settings_.get_number("http_connect_timeout", 15));
        }
        // The sound device opens in the background while the window comes up.
        audio_ = std::make_unique<qm::SdlAudio>(qm::default_assets_dir());
        int w = options_.screen_width ? options_.screen_width : default_width;
        int h = options_.screen_height ? options_.screen_height : default_height;
        window_ = std::make_unique<qm::DesktopWindow>(app_, w, h, qm::default_assets_dir());
        // A size asked for on the command line is that run's alone: it neither takes the kept one nor keeps its own.
        const bool keeps_size = !options_.screen_width && !options_.screen_height;
        if (keeps_size)
            if (auto place = qm::read_window_place(data_folder_)) qm::apply_window_place(window_->window(), *place);
        window_->on_ready = [this](int width, int height) { start(width, height); };
        window_->on_resize = [this](int width, int height) { fit(width, height); };
        window_->on_close = [this, keeps_size] {
            if (keeps_size) qm::keep_window_place(data_folder_, window_->window());
            stop();
        };
        window_->present();
    }

    int status() const { return status_; }

private:
    void start(int width, int height) {
        screen_w_ = options_.screen_width ? options_.screen_width : width;
        screen_h_ = options_.screen_height ? options_.screen_height : height;
        window_->renderer().fitted_width = screen_w_;
        window_->renderer().fitted_height = screen_h_;
        runtime_ = std::make_unique<qm::Runtime>(settings_);
        device_ = std::make_unique<qm::DesktopDevice>(
            app_, window_->window(),
            qm::DesktopDeviceOptions{screen_w_, screen_h_, QM_VERSION_NAME, options_.data, options_.offline,
                                     probe_.get()});
        device_->on_quit = [this] { window_->close(); };
        device_->on_vibrate = [this] { window_->shake(); };
        device_->on_open_failed = [this] { window_->wake(); };  // the hub tells the player in its next frame
        webviews_ = std::make_unique<qm::WebKitWebViews>(runtime_->main_queue, window_->overlay());
        images_ = std::make_unique<qm::DesktopImageLoader>(*runtime_->http,
                                                           qm::path_join(device_->data_folder(), "cache/images"));
        images_->offline = options_.offline;
        images_->apply_settings(settings_);
        clipboard_ = std::make_unique<qm::DesktopClipboard>(GTK_WIDGET(window_->window()));
        permissions_ = std::make_unique<qm::DesktopPermissions>(window_->window(), device_->data_folder());
        permissions_->send_focus = [this](bool focused) {
            window_->wake();
            runtime_->world->send_application_focus(focused);
        };
        qm::DesktopPushOptions push_options;
        push_options.server_base = settings_.get("content_base_url");
        push_options.max_event_bytes = static_cast<std::size_t>(
            settings_.get_number("max_push_event_bytes", static_cast<double>(push_options.max_event_bytes)));
        push_options.http = qm::http_options_from(settings_, push_options.http);
        push_ = std::make_unique<qm::DesktopPush>(*permissions_, push_options, G_APPLICATION(app_));
        house_ads_ = std::make_unique<qm::HouseAds>(runtime_->services, *runtime_->http, window_->overlay(),
                                                    window_->window(), runtime_->settings);
        fit(width, height);

        qm::Services& s = runtime_->services;
        s.audio = audio_.get();
        s.input = &window_->input();
        s.device = device_.get();
        s.webviews = webviews_.get();
        s.images = images_.get();
        s.clipboard = clipboard_.get();
        s.permissions = permissions_.get();
        s.push = push_.get();
        accessibility_ = std::make_unique<qm::DesktopAccessibility>(window_->overlay(),
                                                                     [window = window_.get()] { window->wake(); });
        s.accessibility = accessibility_.get();
        qm::World& world = *runtime_->world;
        // The window sleeps while the hub is at rest; what other threads post wakes it.
        runtime_->main_queue.set_wake([window = window_.get()] { window->wake_from_any_thread(); });
        world.add_event_source([this] {
            audio_->poll();
            window_->input().poll_gamepads(audio_->opening_done());
            window_->input().begin_frame();
        });
        // The sound device is taken over in a frame once it is open, and controllers are read by polling.
        world.add_activity([this] { return !audio_->opening_done() || window_->input().gamepads_connected() > 0; });
        if (auto started = runtime_->start(options_.scene); !started) {
            std::cerr << "quillmoor: " << started.error() << '\n';
            status_ = 1;
            window_->close();
            return;
        }
        // After the runtime's HTTP pump, so that a finished download is seen in the frame it finished.
        world.add_event_source([this] { images_->poll(); });
        world.add_event_source([this] { house_ads_->poll(); });
        if (!options_.press.empty())
            world.add_event_source([this] { qm::tap_when_shown(*runtime_->world, options_.press); });
        window_->on_redraw = [this](const qm::Affine& camera, int w, int h) {
            if (runtime_) runtime_->sync_accessibility(camera, w, h);
        };
        window_->attach(world);
        window_->input().on_console_key = [this] { return runtime_ && qm::toggle_console_key(*runtime_->world); };
        window_->input().to_page = [views = webviews_.get()](qm::NavKey key) { views->press_key(key); };
        if (options_.console) qm::set_console_enabled(world, true);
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
        window_->on_redraw = nullptr;
        window_->input().on_console_key = nullptr;
        if (runtime_) runtime_->main_queue.set_wake(nullptr);
        house_ads_.reset();  // its requests belong to the runtime's HTTP layer
        runtime_.reset();  // the hub first: its components hold sources, views and downloads of the backends
        accessibility_.reset();
        images_.reset();
        clipboard_.reset();
        push_.reset();
        permissions_.reset();
        if (window_) window_->input().to_page = nullptr;
        webviews_.reset();
        device_.reset();
        audio_.reset();
    }

    GtkApplication* app_;
    Options options_;
    qm::Settings settings_;
    std::string data_folder_;
    std::unique_ptr<qm::DataLock> lock_;  // held while the hub runs, released last
    std::unique_ptr<qm::ServerProbe> probe_;  // outlives the device, which reads its answer
    int status_ = 0;
    int screen_w_ = 0, screen_h_ = 0;
    guint screenshot_source_ = 0;
    std::unique_ptr<qm::DesktopWindow> window_;
    std::unique_ptr<qm::DesktopAccessibility> accessibility_;  // before the runtime: outlives its tree
    std::unique_ptr<qm::Runtime> runtime_;
    std::unique_ptr<qm::SdlAudio> audio_;
    std::unique_ptr<qm::DesktopDevice> device_;
    std::unique_ptr<qm::WebKitWebViews> webviews_;
    std::unique_ptr<qm::DesktopImageLoader> images_;
    std::unique_ptr<qm::DesktopClipboard> clipboard_;
    std::unique_ptr<qm::DesktopPermissions> permissions_;
    std::unique_ptr<qm::DesktopPush> push_;
    std::unique_ptr<qm::HouseAds> house_ads_;
};

}  // namespace

int main(int argc, char** argv) {
    Options options;
    const qm::DesktopDefaults defaults{qm::default_assets_dir(), qm::default_data_folder(), QM_VERSION_NAME,
                                       std::string(g_get_user_config_dir()) + "/quillmoor/settings.json"};
    if (int status = qm::parse_desktop_options(argc, argv, defaults, options, std::cout, std::cerr); status >= 0)
        return status;
    qm::set_log_sink(qm::desktop_log_sink(options.verbose, std::cerr));
    // Asked before the toolkit is, which would only warn and give up.
    if (!gtk_init_check()) {
        std::cerr << "quillmoor: cannot open a display: the hub needs a graphical session (DISPLAY or "
                     "WAYLAND_DISPLAY)\n";
        return 1;
    }
    qm::Settings settings;
    if (!qm::read_desktop_settings(options, defaults, settings, std::cerr)) return 1;

    // One hub per data folder: a second launch on it registers the same id, hands its activation to the
    // running hub (which brings its window to the front) and ends with 0.
    const std::string data_folder = options.data.empty() ? defaults.data_dir : options.data;
    const std::string app_id = qm::desktop_application_id(data_folder, defaults.data_dir);
    auto app = qm::GRef<GtkApplication>::adopt(gtk_application_new(app_id.c_str(), G_APPLICATION_DEFAULT_FLAGS));
    gtk_window_set_default_icon_name("org.quillmoor.Hub");  // installed under share/icons/hicolor
    int status = 0;
    {
        DesktopHub hub(app.get(), std::move(options), std::move(settings), data_folder);
        // Connected for the hub's lifetime: taken off again before the hub goes (the application outlives it).
        const gulong activate = g_signal_connect(app.get(), "activate", G_CALLBACK(+[](GtkApplication*, gpointer h) {
                                                     static_cast<DesktopHub*>(h)->activate();
                                                 }),
                                                 &hub);
        // Our own options are read above; GTK sees only the program's name.
        status = g_application_run(G_APPLICATION(app.get()), 1, argv);
        if (status == 0) status = hub.status();
        g_signal_handler_disconnect(app.get(), activate);
    }
    return status;
}
