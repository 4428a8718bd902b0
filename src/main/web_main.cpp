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
#include <memory>
#include <string_view>

#include "app/key_focus.h"
#include "main/runtime.h"
#include "platform/core/log.h"
#include "platform/headless/headless.h"
#include "platform/net/redact.h"
#include "platform/ui/button.h"
#include "platform/ui/display_signature.h"
#include "platform/ui/scroll_view.h"
#include "platform/web/canvas_renderer.h"
#include "platform/web/frame_webview.h"
#include "platform/web/synced_files.h"
#include "platform/web/web_audio.h"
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
}

// clang-format off
// The data folder: IndexedDB under /data, read in before the hub starts (then qm_web_start runs). The
// service worker that serves the folder's pages to the games' frames is ready first; it asks this page for
// the files (only those of the data folder).
EM_JS(void, qm_web_mount_data, (), {
    FS.mkdir("/data");
    FS.mount(IDBFS, {}, "/data");
    var start = function() {
        FS.syncfs(true, function(error) {
            if (error) console.error("quillmoor: cannot read the saved data:", error);
            Module._qm_web_start();
        });
    };
    if (!navigator.serviceWorker) { start(); return; }
    navigator.serviceWorker.addEventListener("message", function(e) {
        if (e.data && typeof e.data.qmAd === "string") {
            var ad = window.qmAds && window.qmAds.ads[e.data.qmAd];
            if (e.ports[0]) e.ports[0].postMessage(ad && ad.kept ? ad.kept : {html: null});
            return;
        }
        var path = e.data && e.data.qmFile, bytes = null;
        if (typeof path === "string" && path.indexOf("/data/") === 0 && path.split("/").indexOf("..") < 0) {
            try { bytes = FS.readFile(path); } catch (error) { bytes = null; }
        }
        if (e.ports[0]) e.ports[0].postMessage({bytes: bytes});
    });
    navigator.serviceWorker.register("sw.js").then(function() { return navigator.serviceWorker.ready; })
        .then(start, function(error) { console.error("quillmoor: no service worker:", error); start(); });
});
// Written back one sync at a time: a write made during a sync is written by the next. A sync that met a file
// the hub's threads removed under it (a finished download's temporary) is run again a moment later.
EM_JS(void, qm_web_sync_data, (), {
    if (Module.qmSyncing) { Module.qmSyncAgain = true; return; }
    Module.qmSyncing = true;
    var run = function() {
        Module.qmSyncAgain = false;
        FS.syncfs(false, function(error) {
            if (error) {
                Module.qmSyncFailures = (Module.qmSyncFailures || 0) + 1;
                setTimeout(run, 100);
                return;
            }
            if (Module.qmSyncAgain) { run(); return; }
            Module.qmSyncing = false;
            Module.qmSynced = (Module.qmSynced || 0) + 1;
        });
    };
    run();
});
// Counted for the page's tests and the load-time figure: the first picture's time, the frames run.
EM_JS(void, qm_web_report_frame, (int drawn), {
    if (drawn && !Module.qmFirstPicture) {
        Module.qmFirstPicture = performance.now();
        if (Module.onFirstPicture) Module.onFirstPicture();
    }
    Module.qmFrames = (Module.qmFrames || 0) + 1;
});
// The shell's own settings (Module.qmSettings: the content server names itself there), as "key\nvalue\n" pairs.
EM_JS(char*, qm_web_shell_settings, (), {
    var given = Module.qmSettings || {}, text = "", nl = String.fromCharCode(10);
    Object.keys(given).forEach(function(key) {
        text += String(key).split(nl).join(" ") + nl + String(given[key]).split(nl).join(" ") + nl;
    });
    return stringToNewUTF8(text);
});
// clang-format on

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

constexpr double click_slop_pixels = 8;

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
        device_->on_quit = [this] { quit_ = true; };
        runtime_->services.device = device_.get();
        runtime_->services.input = &input_;
        audio_ = std::make_unique<qm::WebAudio>(assets_);
        runtime_->services.audio = audio_.get();
        permissions_ = std::make_unique<qm::WebPermissions>(*runtime_->world, files_, "/data");
        runtime_->services.permissions = permissions_.get();
        push_ = std::make_unique<qm::WebPush>(*permissions_,
                                              qm::WebPushOptions{runtime_->settings.get("content_base_url")});
        runtime_->services.push = push_.get();
        frames_ = std::make_unique<qm::FrameWebViews>(width_, height_);
        runtime_->services.webviews = frames_.get();
        runtime_->world->add_event_source([this] {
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
        last_ms_ = emscripten_get_now();
        emscripten_set_main_loop_arg([](void* self) { static_cast<WebHub*>(self)->tick(); }, this, 0, 0);
    }

    void tick() {
        if (!runtime_) return;
        if (quit_) {
            emscripten_cancel_main_loop();
            return;
        }
        double now = emscripten_get_now();
        // A tab in the background gets no frames: the hub resumes rather than catching up.
        double seconds = std::clamp((now - last_ms_) / 1000.0, 0.0, 0.25);
        last_ms_ = now;
        runtime_->frame(seconds);
        int size = qm_canvas_fit();
        width_ = size / 65536;
        height_ = size % 65536;
        // Drawn only when the frame changed what is on screen, as on the desktop: an idle screen costs little.
        const bool draw = redraw_.needs_draw(runtime_->world.get(), *renderer_, width_, height_);
        if (draw) {
            renderer_->draw(*runtime_->world, width_, height_);
            renderer_->drop_unused_pictures();
        }
        if (files_.take_changed()) qm_web_sync_data();
        qm_web_report_frame(draw ? 1 : 0);
    }

    // kind: 0 press, 1 move, 2 release, 3 cancelled.
    void pointer(int kind, double x, double y) {
        if (!runtime_) return;
        qm::World& world = *runtime_->world;
        if (kind == 0) {
            press_x_ = x;
            press_y_ = y;
            dragged_x_ = dragged_y_ = 0;
            dragging_ = false;
            drag_target_ = renderer_scroll_view(x, y);
            return;
        }
        double dx = x - press_x_, dy = y - press_y_;
        if (kind == 1) {
            if (!dragging_ && std::hypot(dx, dy) < click_slop_pixels) return;
            dragging_ = true;
            if (qm::ScrollView* strip = drag_target_.get()) scroll_by(*strip, dx - dragged_x_, dy - dragged_y_);
            dragged_x_ = dx;
            dragged_y_ = dy;
            return;
        }
        drag_target_ = nullptr;
        if (kind == 3 || dragging_ || std::hypot(dx, dy) >= click_slop_pixels) return;
        qm::GameObject* hit = qm::button_at(world, renderer_->camera(width_, height_), press_x_, press_y_, width_,
                                            height_);
        if (qm::Button* button = hit ? hit->get_component<qm::Button>() : nullptr) button->click();
    }

    bool wheel(double x, double y, double dx, double dy) {
        qm::ScrollView* strip = renderer_scroll_view(x, y);
        if (!strip) return false;
        scroll_by(*strip, -(dx + dy), -dy);  // the browser reports pixels
        return true;
    }

    void back() { input_.press_back(); }
    bool key(std::string_view name, bool shift) { return runtime_ && input_.key_down(name, shift); }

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
    qm::ScrollView* renderer_scroll_view(double x, double y) {
        if (!runtime_) return nullptr;
        return qm::scroll_view_under(*runtime_->world, renderer_->camera(width_, height_), x, y, width_, height_);
    }

    void scroll_by(qm::ScrollView& strip, double dx_pixels, double dy_pixels) {
        const qm::GameObject& frame = strip.viewport ? *strip.viewport : strip.game_object();
        qm::Affine m = renderer_->camera(width_, height_) * qm::world_transform(frame);
        double ppu = std::hypot(m.xx, m.yx);
        if (ppu > 0) strip.drag_by(static_cast<float>(dx_pixels / ppu), static_cast<float>(-dy_pixels / ppu));
    }

    std::string assets_ = "/assets";
    int width_ = 0, height_ = 0;
    double last_ms_ = 0;
    bool quit_ = false;
    qm::SyncedFiles files_;
    std::unique_ptr<qm::CanvasRenderer> renderer_;
    qm::RedrawGate redraw_;
    std::unique_ptr<qm::Runtime> runtime_;
    std::unique_ptr<qm::WebHouseAds> house_ads_;  // after the runtime: let go first (its requests are the runtime's)
    std::unique_ptr<qm::HeadlessBackends> headless_;
    std::unique_ptr<qm::WebDevice> device_;
    std::unique_ptr<qm::WebAudio> audio_;
    std::unique_ptr<qm::WebPermissions> permissions_;
    std::unique_ptr<qm::WebPush> push_;
    std::unique_ptr<qm::FrameWebViews> frames_;
    qm::WebInput input_;
    double press_x_ = 0, press_y_ = 0, dragged_x_ = 0, dragged_y_ = 0;
    bool dragging_ = false;
    qm::Ref<qm::ScrollView> drag_target_;
};

WebHub* hub = nullptr;

}  // namespace

extern "C" {
EMSCRIPTEN_KEEPALIVE void qm_web_start() { hub->start(); }
EMSCRIPTEN_KEEPALIVE void qm_web_pointer(int kind, double x, double y) { hub->pointer(kind, x, y); }
EMSCRIPTEN_KEEPALIVE int qm_web_wheel(double x, double y, double dx, double dy) { return hub->wheel(x, y, dx, dy); }
EMSCRIPTEN_KEEPALIVE void qm_web_back() { hub->back(); }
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
    qm_web_mount_data();
    return 0;
}
