// quillmoor-web: the hub in a browser page. The same hub as quillmoor and quillmoor-sim, drawn on the page's
// canvas on each animation frame, with the data folder in the page's IndexedDB (loaded before the hub starts,
// written back after each crash-safe write), HTTP through the browser's fetch, and the pointer, touch and
// the browser's back as the desktop window turns them into button presses, strip drags and the back key, and
// the keyboard as the desktop's keys (the focus ring, the menu key, Escape as back).
// The games play in same-origin iframes speaking the page bridge; both networks' house ads in iframes above
// everything. Sound is Web Audio, started by the page's first gesture; notifications, their permission and
// the push service's stream are the browser's.
#include <emscripten.h>
#include <emscripten/html5.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <iostream>
#include <limits>
#include <memory>
#include <string_view>

#include "app/global.h"
#include "app/key_focus.h"
#include "console/console.h"
#include "main/runtime.h"
#include "platform/core/log.h"
#include "platform/core/worker.h"
#include "platform/headless/headless.h"
#include "platform/net/redact.h"
#include "platform/ui/button.h"
#include "platform/ui/display_signature.h"
#include "platform/ui/pointer_gestures.h"
#include "platform/web/canvas_renderer.h"
#include "platform/web/frame_webview.h"
#include "platform/web/synced_files.h"
#include "platform/web/web_accessibility.h"
#include "platform/web/web_audio.h"
#include "platform/web/web_clipboard.h"
#include "platform/web/web_device.h"
#include "platform/web/web_house_ads.h"
#include "platform/web/web_input.h"
#include "platform/web/web_permissions.h"
#include "platform/web/web_push.h"

#ifndef QM_VERSION_NAME
#define QM_VERSION_NAME "0"
#endif

extern "C" {
void qm_canvas_open();
int qm_canvas_fit();
void qm_loop_start();  // js/loop_glue.js: frames from here on call qm_web_frame
void qm_loop_wake();
void qm_loop_slices();  // js/loop_glue.js: the workers' slices, between frames, until none is left
void qm_web_mount_data();  // js/data_glue.js: the data folder in the browser's storage, and the shell's part
void qm_web_sync_data();
void qm_web_hub_quit();
void qm_web_ask_persist();
void qm_web_report_frame(int drawn);
char* qm_web_shell_settings();
}


namespace {

void apply_shell_settings(qm::Settings& settings) {
    char* text = qm_web_shell_settings();
    std::string all(text);
    free(text);
    std::size_t at = 0;
    while (true) {
        std::size_t key_end = all.find('\n', at);
        if (key_end == std::string::npos) break;
        std::size_t value_end = all.find('\n', key_end + 1);
        if (value_end == std::string::npos) break;
        settings.set(all.substr(at, key_end - at), all.substr(key_end + 1, value_end - key_end - 1));
        at = value_end + 1;
    }
}

// A page in the background gets no animation frames: after a gap nobody planned the hub resumes rather than
// catching up.
constexpr double unplanned_gap_seconds = 0.25;

// The main queue's wake: a worker's post asks the page for a frame. The workers run in slices on the page's
// own thread (core/worker.h), so every post comes from that thread.
void wake_loop() { qm_loop_wake(); }

class WebHub {
public:
    void start() {
        qm_canvas_open();
        int size = qm_canvas_fit();
        width_ = size / 65536;
        height_ = size % 65536;
        auto read = qm::Settings::from_file(assets_ + "/settings.json");
        if (!read) {
            std::cerr << "quillmoor: " << read.error() << '\n';
            return;
        }
        qm::Settings settings = *std::move(read);
        apply_shell_settings(settings);
        if (auto numbers = settings.check_numbers(); !numbers) {
            std::cerr << "quillmoor: " << numbers.error() << '\n';
            return;
        }
        renderer_ = std::make_unique<qm::CanvasRenderer>(assets_);
        renderer_->fitted_width = width_;
        renderer_->fitted_height = height_;
        runtime_ = std::make_unique<qm::Runtime>(std::move(settings));
        runtime_->files = &files_;
        headless_ = std::make_unique<qm::HeadlessBackends>(
            runtime_->services, *runtime_->world, runtime_->trace,
            qm::HeadlessDeviceState{width_, height_, QM_VERSION_NAME, qm::PlatformId::other,
                                    qm::Reachability::via_local_area, "/data"});
        device_ = std::make_unique<qm::WebDevice>(width_, height_, QM_VERSION_NAME, "/data");
        device_->on_quit = [this] { quit(); };
        runtime_->services.device = device_.get();
        runtime_->services.input = &input_;
        runtime_->services.accessibility = &accessibility_;
        audio_ = std::make_unique<qm::WebAudio>(assets_);
        runtime_->services.audio = audio_.get();
        runtime_->services.clipboard = &clipboard_;
        permissions_ = std::make_unique<qm::WebPermissions>(*runtime_->world, files_, "/data");
        runtime_->services.permissions = permissions_.get();
        qm::WebPushOptions push_options{runtime_->settings.get("content_base_url")};
        push_options.max_event_bytes = static_cast<std::size_t>(runtime_->settings.get_number(
            "max_push_event_bytes", static_cast<double>(push_options.max_event_bytes)));
        push_ = std::make_unique<qm::WebPush>(*permissions_, push_options);
        runtime_->services.push = push_.get();
        frames_ = std::make_unique<qm::FrameWebViews>(width_, height_);
        runtime_->services.webviews = frames_.get();
        input_.to_page = [this](qm::NavKey key) { frames_->press_key(key); };
        runtime_->world->add_event_source([this] {
            input_.poll_pads(emscripten_get_now());
            input_.begin_frame();
            permissions_->poll();
            frames_->poll();
        });
        // Both networks' house ads in frames above everything, as the desktop's.
        house_ads_ = std::make_unique<qm::WebHouseAds>(runtime_->services, *runtime_->http, runtime_->settings);
        if (auto started = runtime_->start(assets_ + "/scene.json"); !started) {
            std::cerr << "quillmoor: " << started.error() << '\n';
            runtime_.reset();
            return;
        }
        // After the runtime's HTTP pump, so that an answer is seen in the frame it arrived.
        runtime_->world->add_event_source([this] { house_ads_->poll(); });
        // The Gamepad API is read, not heard: while a controller is connected the frames go on.
        runtime_->world->add_activity([this] { return input_.pads_connected() > 0; });
        last_ms_ = emscripten_get_now();
        runtime_->main_queue.set_wake(wake_loop);
        qm_loop_start();
    }

    // One frame; then how long until the next is wanted, in milliseconds: 0 the next animation frame, more a
    // timer, -1 at rest (until something wakes the page), -2 never again.
    double frame() {
        if (!runtime_ || quit_) return -2;
        double now = emscripten_get_now();
        const double seconds =
            std::clamp((now - last_ms_) / 1000.0, 0.0, planned_wait_ + unplanned_gap_seconds);
        last_ms_ = now;
        runtime_->frame(seconds);
        int size = qm_canvas_fit();
        width_ = size / 65536;
        height_ = size % 65536;
        if (width_ != renderer_->fitted_width || height_ != renderer_->fitted_height) fit_screens();
        // Drawn only when the frame changed what is on screen, as on the desktop: an idle screen costs little.
        const bool draw = redraw_.needs_draw(runtime_->world.get(), *renderer_, width_, height_);
        if (draw) {
            renderer_->draw(*runtime_->world, width_, height_);
            renderer_->drop_unused_pictures();
            runtime_->sync_accessibility(renderer_->camera(width_, height_), width_, height_);
        }
        write_back();
        qm_web_report_frame(draw ? 1 : 0);
        if (quit_) return -2;
        // The frame after one that drew runs too: what a hook changed, the others look at in the next.
        const double next = draw ? 0 : runtime_->world->seconds_to_next_frame();
        planned_wait_ = std::isfinite(next) ? next : 0;
        if (!std::isfinite(next)) return -1;
        return std::ceil(next * 1000);
    }

    // A phone turned or the window resized: the hub lays its screens out for the new shape (upright or
    // sideways), rather than showing the old layout stretched to the new width.
    void fit_screens() {
        if (width_ <= 0 || height_ <= 0) return;
        renderer_->fitted_width = width_;
        renderer_->fitted_height = height_;
        device_->set_screen_size(width_, height_);
        frames_->set_screen_size(width_, height_);
        if (qm::GameObject* root = runtime_->world->scene_root())
            if (auto* global = root->get_component<Global>()) global->fit_screen_to(width_, height_);
    }

    // kind: 0 press, 1 move, 2 release, 3 cancelled.
    void pointer(int kind, double x, double y) {
        if (!runtime_) return;
        if (kind == 0) {
            press_x_ = x;
            press_y_ = y;
            gestures_.press(x, y);
        } else if (kind == 1) {
            gestures_.move(x - press_x_, y - press_y_);
        } else {
            gestures_.release(x - press_x_, y - press_y_, kind == 3);
        }
    }

    bool wheel(double x, double y, double dx, double dy) { return gestures_.wheel(x, y, dx, dy); }  // pixels
    bool a11y_press(const char* path) { return runtime_ && accessibility_.press(path); }
    bool a11y_focus(const char* path) { return runtime_ && accessibility_.focus(path); }

    void back() { input_.press_back(); }
    bool key(std::string_view name, bool shift) {
        if (!runtime_) return false;
        if (name == "`") return qm::toggle_console_key(*runtime_->world);  // the desktop's console key
        return input_.key_down(name, shift);
    }

    // Another tab takes the hub over: no frame runs after this one and nothing more is heard; the page then
    // writes the folder back and lets the other tab have it.
    void stop() {
        quit_ = true;
        if (audio_) audio_->set_listener_paused(true);
    }

    // For the page's tests and pictures: whether the object at a path from the scene's root is shown, and
    // where the keyboard's ring is.
    bool shown(const char* path) {
        qm::GameObject* root = runtime_ ? runtime_->world->scene_root() : nullptr;
        qm::GameObject* o = root ? root->find(path) : nullptr;
        return o && o->active_in_hierarchy();
    }
    // The object's box on the canvas ("x y width height" in canvas pixels), empty when it is not shown.
    std::string box(const char* path) {
        qm::GameObject* root = runtime_ ? runtime_->world->scene_root() : nullptr;
        qm::GameObject* o = root ? root->find(path) : nullptr;
        if (!o || !o->rect || !o->active_in_hierarchy()) return {};
        const qm::Affine m = renderer_->camera(width_, height_) * qm::world_transform(*o);
        const qm::LocalRect r = o->local_rect();
        double left = 1e9, top = 1e9, right = -1e9, bottom = -1e9;
        for (double x : {static_cast<double>(r.x), static_cast<double>(r.x + r.width)})
            for (double y : {static_cast<double>(r.y), static_cast<double>(r.y + r.height)}) {
                double px = x, py = y;
                m.apply(px, py);
                left = std::min(left, px), right = std::max(right, px);
                top = std::min(top, py), bottom = std::max(bottom, py);
            }
        return std::to_string(left) + " " + std::to_string(top) + " " + std::to_string(right - left) + " " +
               std::to_string(bottom - top);
    }
    // Calls an operation without an argument, by name, on a component of the object at a path from the
    // scene's root (the root itself for an empty path), as a scene control would.
    bool call(const char* path, const char* op) {
        qm::GameObject* root = runtime_ ? runtime_->world->scene_root() : nullptr;
        qm::GameObject* o = root && *path ? root->find(path) : root;
        if (!o) return false;
        for (auto& c : o->components())
            if (c->alive() && c->type().operation(op)) return qm::call_operation(*c, op);
        return false;
    }
    std::string focused() {
        qm::GameObject* root = runtime_ ? runtime_->world->scene_root() : nullptr;
        return root ? focus_path(*root) : std::string();
    }

private:
    // The player said "Yes" to leaving: as another tab's take-over, then the page leaves.
    void quit() {
        stop();
        qm_web_hub_quit();
    }

    // After a frame in which a crash-safe write happened the data folder goes to the browser's storage (the
    // page takes one snapshot at a time: one asked for meanwhile is taken when the last is in, so this never
    // waits); once progress exists the browser is asked to keep that storage.
    void write_back() {
        if (!files_.take_changed()) return;
        qm_web_sync_data();
        if (!persist_asked_ &&
            std::any_of(Global::game_locker.begin(), Global::game_locker.end(), [](int state) { return state == 2; })) {
            persist_asked_ = true;
            qm_web_ask_persist();
        }
    }

    std::string assets_ = "/assets";
    int width_ = 0, height_ = 0;
    double last_ms_ = 0;
    double planned_wait_ = 0;  // seconds the page was told to wait after the last frame
    bool quit_ = false;
    bool persist_asked_ = false;  // once a page: a level completed is progress worth keeping
    qm::SyncedFiles files_;
    qm::WebClipboard clipboard_;
    std::unique_ptr<qm::CanvasRenderer> renderer_;
    qm::RedrawGate redraw_;
    qm::WebAccessibility accessibility_;  // outlives the runtime, whose tree names the world to it
    std::unique_ptr<qm::Runtime> runtime_;
    std::unique_ptr<qm::WebHouseAds> house_ads_;  // after the runtime: let go first (its requests are the runtime's)
    std::unique_ptr<qm::HeadlessBackends> headless_;
    std::unique_ptr<qm::WebDevice> device_;
    std::unique_ptr<qm::WebAudio> audio_;
    std::unique_ptr<qm::WebPermissions> permissions_;
    std::unique_ptr<qm::WebPush> push_;
    std::unique_ptr<qm::FrameWebViews> frames_;
    qm::WebInput input_;
    double press_x_ = 0, press_y_ = 0;  // the pointer's press, which the page reports moves from
    qm::PointerGestures gestures_{[this] {
        return runtime_ ? qm::PointerScene{runtime_->world.get(), renderer_->camera(width_, height_), width_, height_}
                        : qm::PointerScene{};
    }};
};

WebHub* hub = nullptr;

}  // namespace

extern "C" {
EMSCRIPTEN_KEEPALIVE void qm_web_start() { hub->start(); }
EMSCRIPTEN_KEEPALIVE double qm_web_frame() { return hub->frame(); }
// The workers' tasks for up to `budget_ms`; whether any is left.
EMSCRIPTEN_KEEPALIVE int qm_web_slices(double budget_ms) { return qm::run_worker_slices(budget_ms) ? 1 : 0; }
EMSCRIPTEN_KEEPALIVE void qm_web_pointer(int kind, double x, double y) { hub->pointer(kind, x, y); }
EMSCRIPTEN_KEEPALIVE int qm_web_wheel(double x, double y, double dx, double dy) { return hub->wheel(x, y, dx, dy); }
EMSCRIPTEN_KEEPALIVE void qm_web_back() { hub->back(); }
EMSCRIPTEN_KEEPALIVE void qm_web_stop() { hub->stop(); }
EMSCRIPTEN_KEEPALIVE int qm_web_a11y_press(const char* path) { return hub->a11y_press(path); }
EMSCRIPTEN_KEEPALIVE int qm_web_a11y_focus(const char* path) { return hub->a11y_focus(path); }
EMSCRIPTEN_KEEPALIVE int qm_web_key(const char* name, int shift) { return hub->key(name, shift != 0); }
EMSCRIPTEN_KEEPALIVE int qm_web_shown(const char* path) { return hub->shown(path); }
EMSCRIPTEN_KEEPALIVE int qm_web_call(const char* path, const char* op) { return hub->call(path, op); }
// The object's box on the canvas, valid until the next call.
EMSCRIPTEN_KEEPALIVE const char* qm_web_box(const char* path) {
    static std::string box;
    box = hub->box(path);
    return box.c_str();
}
// The ring's path, valid until the next call.
EMSCRIPTEN_KEEPALIVE const char* qm_web_focus() {
    static std::string path;
    path = hub->focused();
    return path.c_str();
}
}

int main() {
    qm::set_log_sink(qm::secret_masking_log_sink(std::cerr));  // before the settings register their secrets
    hub = new WebHub;  // lives as long as the page
    qm::set_worker_slices_wake(qm_loop_slices);
    qm_web_mount_data();
    return 0;
}
