/*
 * Runs a World inside a GTK window: steps its frames, draws its scene and feeds it pointer, focus
 * and pause events. Frames come from one of two drivers, the display's tick callback while the
 * picture moves or a one-shot timer while it is still, and with neither the window sleeps. After
 * each driven frame, schedule picks the driver from what run_frame drew and from when the world
 * wants its next frame; wake goes back to the tick. The world is borrowed between attach and
 * detach, and window_gone_ guards the widgets once GTK has destroyed them.
 */
#include "platform/desktop/desktop_window.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "platform/core/log.h"
#include "platform/core/world.h"
#include "platform/desktop/gobject_ref.h"
#include "platform/desktop/window_menu.h"
#include "platform/ui/button.h"

namespace qm {

namespace {

constexpr double first_frame_seconds = 1.0 / 60.0;
constexpr double wheel_step_pixels = 60;    // one notch of the wheel moves the strip this far
constexpr double shake_seconds = 0.3;
constexpr double shake_pixels = 10;
constexpr int frames_before_rest = 30;     // half a second of a still picture
constexpr guint rest_frame_ms = 16;        // the frame rate of a still picture with work under way

// A source made ready from any thread (g_source_set_ready_time is safe there): the main queue's wake.
gboolean dispatch_wake(GSource* source, GSourceFunc callback, gpointer data) {
    // Readiness is cleared before the callback: a wake set by another thread while the callback
    // runs then makes the source ready again instead of being lost.
    g_source_set_ready_time(source, -1);
    return callback ? callback(data) : G_SOURCE_CONTINUE;
}
// With no prepare or check function, GLib goes by the source's ready time alone.
GSourceFuncs wake_funcs = {nullptr, nullptr, dispatch_wake, nullptr, nullptr, nullptr};

}  // namespace

DesktopWindow::DesktopWindow(GtkApplication* app, int width, int height, std::string assets_dir)
    : renderer_(std::move(assets_dir)),
      gestures_([this] {
          // Size and camera are read on each call, so the scene follows resizes; without a world
          // it is an empty one.
          const int w = this->width(), h = this->height();
          return world_ ? PointerScene{world_, renderer_.camera(w, h), w, h} : PointerScene{};
      }) {
    GtkWidget* window = app ? gtk_application_window_new(app) : gtk_window_new();
    // GTK keeps the window until it is destroyed; our own reference keeps it (destroyed or not) until we go.
    window_ = GRef<GtkWindow>::share(GTK_WINDOW(window));
    gtk_window_set_title(window_.get(), "Quillmoor");
    gtk_window_set_default_size(window_.get(), width, height);
    gtk_window_set_resizable(window_.get(), TRUE);

    overlay_ = GTK_OVERLAY(gtk_overlay_new());
    area_ = gtk_drawing_area_new();
    gtk_widget_set_hexpand(area_, TRUE);
    gtk_widget_set_vexpand(area_, TRUE);
    gtk_drawing_area_set_draw_func(GTK_DRAWING_AREA(area_), on_draw, this, nullptr);
    g_signal_connect(area_, "resize", G_CALLBACK(on_area_resize), this);
    gtk_overlay_set_child(overlay_, area_);
    gtk_window_set_child(window_.get(), GTK_WIDGET(overlay_));
    // The world is looked up through this window, so the top layer follows attach and detach
    // without being told.
    top_layer_ = std::make_unique<TopLayer>(overlay_, renderer_, [this] { return world_; });

    GtkGesture* drag = gtk_gesture_drag_new();
    gtk_gesture_single_set_button(GTK_GESTURE_SINGLE(drag), GDK_BUTTON_PRIMARY);
    g_signal_connect(drag, "drag-begin", G_CALLBACK(on_drag_begin), this);
    g_signal_connect(drag, "drag-update", G_CALLBACK(on_drag_update), this);
    g_signal_connect(drag, "drag-end", G_CALLBACK(on_drag_end), this);
    gtk_widget_add_controller(area_, GTK_EVENT_CONTROLLER(drag));

    GtkEventController* wheel = gtk_event_controller_scroll_new(GTK_EVENT_CONTROLLER_SCROLL_BOTH_AXES);
    g_signal_connect(wheel, "scroll", G_CALLBACK(on_scroll), this);
    gtk_widget_add_controller(area_, wheel);
    GtkEventController* motion = gtk_event_controller_motion_new();
    g_signal_connect(motion, "motion", G_CALLBACK(on_motion), this);
    // Entering counts as motion, so a scroll made before the pointer moves inside the area still
    // has a current position.
    g_signal_connect(motion, "enter", G_CALLBACK(on_motion), this);
    gtk_widget_add_controller(area_, motion);

    input_.listen(window_.get());
    add_window_menu(window_.get(), area_);
    g_signal_connect(window_.get(), "notify::is-active", G_CALLBACK(on_active), this);
    g_signal_connect(window_.get(), "realize", G_CALLBACK(on_realize), this);
    g_signal_connect(window_.get(), "close-request", G_CALLBACK(on_close_request), this);
    g_signal_connect(window_.get(), "destroy", G_CALLBACK(on_destroy), this);
    tick_id_ = gtk_widget_add_tick_callback(area_, on_tick, this, nullptr);
    input_.on_input = [this] { wake(); };
    wake_source_ = g_source_new(&wake_funcs, sizeof(GSource));
    g_source_set_callback(wake_source_, on_wake_source, this, nullptr);
    // Not ready until wake_from_any_thread sets a time; attached to the default main context, so
    // its callback runs on the main loop.
    g_source_set_ready_time(wake_source_, -1);
    g_source_attach(wake_source_, nullptr);
}

DesktopWindow::~DesktopWindow() {
    // Cleared first, so that a handler which still runs during the teardown finds no world to
    // call.
    world_ = nullptr;
    if (close_source_) g_source_remove(close_source_);
    if (rest_timer_) g_source_remove(rest_timer_);
    g_source_destroy(wake_source_);
    g_source_unref(wake_source_);
    if (surface_) g_signal_handlers_disconnect_by_data(surface_, this);
    // Once GTK has destroyed the window, area_ may be freed, so the widget calls are made only
    // while it stands. The handlers are disconnected before the destroy, which keeps on_destroy
    // from running on a half torn down object.
    if (!window_gone_) {
        if (tick_id_) gtk_widget_remove_tick_callback(area_, tick_id_);
        g_signal_handlers_disconnect_by_data(window_.get(), this);
        gtk_drawing_area_set_draw_func(GTK_DRAWING_AREA(area_), nullptr, nullptr, nullptr);
        gtk_window_destroy(window_.get());
    }
    window_.reset();  // before the other members (declared first, it would otherwise go last)
}

void DesktopWindow::present() {
    // Kept until on_draw has logged the time to the hub's first picture, then zeroed there.
    presented_us_ = g_get_monotonic_time();
    gtk_window_present(window_.get());
}

void DesktopWindow::attach(World& world) {
    world_ = &world;
    // Zero makes the next frame last first_frame_seconds, rather than the whole time since an
    // earlier world's last frame.
    last_tick_us_ = 0;
    wake();
}

void DesktopWindow::detach() {
    world_ = nullptr;
    gestures_.cancel();
}

void DesktopWindow::close() {
    // A close already pending is enough, and a destroyed window has nothing to close. The idle
    // callback lets the caller return first, which matters when it is the world's own frame:
    // on_close_request detaches that world.
    if (close_source_ || window_gone_) return;
    close_source_ = g_idle_add(
        [](gpointer data) -> gboolean {
            auto* self = static_cast<DesktopWindow*>(data);
            self->close_source_ = 0;
            gtk_window_close(self->window_.get());
            return G_SOURCE_REMOVE;
        },
        this);
}

// Only notes the start: run_frame forces a redraw while it is set, and on_draw moves the picture
// and clears it when the time is up. A second call starts the shake over.
void DesktopWindow::shake() { shake_start_us_ = g_get_monotonic_time(); }

int DesktopWindow::width() const { return gtk_widget_get_width(area_); }
int DesktopWindow::height() const { return gtk_widget_get_height(area_); }

// The area's first size comes in the layout phase of the window's first frame, before its paint: the hub starts
// and runs its first frame here, so that the very first picture is the hub's (its loading screen).
void DesktopWindow::on_area_resize(GtkDrawingArea*, int w, int h, gpointer data) {
    auto* self = static_cast<DesktopWindow*>(data);
    if (self->ready_) self->wake();  // the hub fits its web views in its next frame
    if (self->ready_ || w <= 0 || h <= 0) return;
    // Set before on_ready, so that a nested call cannot start the hub twice. The size is noted as
    // well, so run_frame does not report this first one through on_resize.
    self->ready_ = true;
    self->last_width_ = w;
    self->last_height_ = h;
    if (self->on_ready) self->on_ready(w, h);
    // Read after on_ready, which may be what attaches the world. The clock's frame time is noted
    // so that a tick which led here through run_frame, carrying the same time, does not run a
    // second frame.
    if (World* world = self->world_) {
        GdkFrameClock* clock = gtk_widget_get_frame_clock(self->area_);
        self->last_tick_us_ = clock ? gdk_frame_clock_get_frame_time(clock) : g_get_monotonic_time();
        world->frame(first_frame_seconds);
    }
}

gboolean DesktopWindow::on_tick(GtkWidget*, GdkFrameClock* clock, gpointer data) {
    auto* self = static_cast<DesktopWindow*>(data);
    const bool drew = self->run_frame(gdk_frame_clock_get_frame_time(clock));
    if (self->schedule(drew)) return G_SOURCE_CONTINUE;
    // Returning G_SOURCE_REMOVE ends the tick callback; the zero lets follow_display add a new
    // one.
    self->tick_id_ = 0;
    return G_SOURCE_REMOVE;
}

gboolean DesktopWindow::on_rest_timer(gpointer data) {
    auto* self = static_cast<DesktopWindow*>(data);
    self->rest_timer_ = 0;  // this source ends here; the frame sets the next
    // A minimised window's frame clock stands still, and so do the hub's frames: the window sleeps until it
    // is shown again (its state change wakes it).
    if (self->minimized_ || !gtk_widget_get_mapped(self->area_)) return G_SOURCE_REMOVE;
    // A frame run by the timer that drew something, or that otherwise calls for the display's
    // pace, hands the driving back to the tick callback.
    if (self->schedule(self->run_frame(g_get_monotonic_time()))) self->follow_display();
    return G_SOURCE_REMOVE;
}

// Returns true when frames should follow the display. A world that wants its next frame at once
// (next is 0) keeps the tick for 29 still frames; the 30th switches to the 16 ms timer. A later
// time leaves the tick at the first still frame: 0.25 s gives a 250 ms timer, 0.0004 s is rounded
// up to 1 ms, and two hours are cut to one.
bool DesktopWindow::schedule(bool drew) {
    const bool moving = drew || shake_start_us_ != 0;
    still_frames_ = moving ? 0 : still_frames_ + 1;
    // Without a hub there is nothing to run frames for; attaching one wakes the window.
    const double next = world_ ? world_->seconds_to_next_frame() : std::numeric_limits<double>::infinity();
    if (moving || (next == 0 && still_frames_ < frames_before_rest)) {
        stop_timer();
        return true;
    }
    if (next == 0)
        set_timer(rest_frame_ms);
    else if (std::isfinite(next))
        set_timer(static_cast<guint>(std::clamp(std::ceil(next * 1000), 1.0, 3600e3)));
    else
        stop_timer();  // at rest: nothing until something wakes the window
    return false;
}

void DesktopWindow::set_timer(guint ms) {
    // The old timer goes first, so at most one is pending and rest_timer_ names it.
    stop_timer();
    rest_timer_ = g_timeout_add(ms, on_rest_timer, this);
}

void DesktopWindow::stop_timer() {
    if (rest_timer_) g_source_remove(rest_timer_);
    rest_timer_ = 0;
}

void DesktopWindow::follow_display() {
    if (window_gone_) return;
    // A nonzero id means the callback is installed; adding another would run two frames per tick.
    if (!tick_id_) tick_id_ = gtk_widget_add_tick_callback(area_, on_tick, this, nullptr);
}

// Main thread only, since it touches widgets. Resetting the count gives a world that wants frames
// at once a new run at the display's pace.
void DesktopWindow::wake() {
    if (window_gone_) return;
    still_frames_ = 0;
    stop_timer();
    follow_display();
}

void DesktopWindow::wake_from_any_thread() {
    // Touches nothing but the source, as GTK belongs to the main thread. Several calls before the
    // main loop gets to it end in one wake.
    if (wake_source_) g_source_set_ready_time(wake_source_, 0);
}

gboolean DesktopWindow::on_wake_source(gpointer data) {
    static_cast<DesktopWindow*>(data)->wake();
    return G_SOURCE_CONTINUE;
}

// Steps the world and returns whether a redraw was queued, which schedule takes as movement. Size
// changes are reported before the world's frame, so that frame already works with the new size.
bool DesktopWindow::run_frame(gint64 now) {
    const int w = width(), h = height();
    if (w <= 0 || h <= 0) return false;
    if (!ready_) {
        on_area_resize(GTK_DRAWING_AREA(area_), w, h, this);
    } else if (w != last_width_ || h != last_height_) {
        last_width_ = w;
        last_height_ = h;
        if (on_resize) on_resize(w, h);
    }
    // Frame clock times may run a little ahead of the plain clock: a frame never goes back in time.
    if (World* world = world_; world && now > last_tick_us_) {
        // Microseconds to seconds: 16,667 us gives about 0.0167. The time is not capped here, so
        // the first frame after a two-second rest gets the full two seconds.
        double seconds = last_tick_us_ ? static_cast<double>(now - last_tick_us_) / 1e6 : first_frame_seconds;
        last_tick_us_ = now;
        world->frame(seconds);
        ++frames_run_;
    }
    // Drawing is what costs: only a frame that changed what is on screen draws, and every drawing area in the
    // window does then (the top layer above the web views among them), so that it keeps up with the scene.
    if (shake_start_us_) redraw_.invalidate();
    if (!redraw_.needs_draw(world_, renderer_, w, h)) return false;
    if (on_redraw) on_redraw(renderer_.camera(w, h), w, h);
    for (GtkWidget* c = gtk_widget_get_first_child(GTK_WIDGET(overlay_)); c; c = gtk_widget_get_next_sibling(c))
        if (GTK_IS_DRAWING_AREA(c)) gtk_widget_queue_draw(c);
    top_layer_->queue_draw();
    return true;
}

void DesktopWindow::on_draw(GtkDrawingArea*, cairo_t* cr, int width, int height, gpointer data) {
    auto* self = static_cast<DesktopWindow*>(data);
    if (self->shake_start_us_) {
        double t = static_cast<double>(g_get_monotonic_time() - self->shake_start_us_) / 1e6;
        if (t >= shake_seconds) {
            self->shake_start_us_ = 0;
        } else {
            // The swing shrinks linearly: at 0.15 s fade is 0.5, so each axis moves by 5 pixels at
            // most. The two axes swing at different rates, which keeps the path from being a plain
            // circle. The picture that ends the shake is drawn in place.
            double fade = 1 - t / shake_seconds;
            cairo_translate(cr, shake_pixels * fade * std::sin(t * 95), shake_pixels * fade * std::cos(t * 77));
        }
    }
    if (self->world_ && self->world_->scene_root()) {
        self->renderer_.draw_scene(*self->world_, cr, width, height);  // the top layer has a surface of its own
        ++self->pictures_drawn_;
        if (self->presented_us_) {
            debug_log(concat("window: the hub's first picture drawn ",
                             (g_get_monotonic_time() - self->presented_us_) / 1000,
                             " ms after the window was shown (wall clock ", g_get_real_time(), " us)"));
            self->presented_us_ = 0;
        }
        return;
    }
    // With no scene to draw, the area is filled with the renderer's background colour.
    const Color& c = self->renderer_.clear_color;
    cairo_set_source_rgba(cr, c.r, c.g, c.b, c.a);
    cairo_paint(cr);
}

void DesktopWindow::on_drag_begin(GtkGestureDrag*, double x, double y, gpointer data) {
    auto* self = static_cast<DesktopWindow*>(data);
    self->wake();
    self->gestures_.press(x, y);
}

void DesktopWindow::on_drag_update(GtkGestureDrag*, double dx, double dy, gpointer data) {
    auto* self = static_cast<DesktopWindow*>(data);
    self->wake();
    // GTK gives drag updates and the drag's end as offsets from the press point, not as positions
    // in the area.
    self->gestures_.move(dx, dy);
}

void DesktopWindow::on_drag_end(GtkGestureDrag*, double dx, double dy, gpointer data) {
    auto* self = static_cast<DesktopWindow*>(data);
    self->wake();
    self->gestures_.release(dx, dy);
}

gboolean DesktopWindow::on_scroll(GtkEventControllerScroll* controller, double dx, double dy, gpointer data) {
    auto* self = static_cast<DesktopWindow*>(data);
    if (!self->world_) return FALSE;
    self->wake();
    // A wheel notch is one unit; a touchpad reports pixels already.
    double step = gtk_event_controller_scroll_get_unit(controller) == GDK_SCROLL_UNIT_WHEEL ? wheel_step_pixels : 1;
    // The scroll signal carries no position, so the last one from on_motion is used. One notch of
    // 1 becomes 60 pixels, while a touchpad's 12.5 stays 12.5.
    return self->gestures_.wheel(self->pointer_x_, self->pointer_y_, dx * step, dy * step) ? TRUE : FALSE;
}

void DesktopWindow::on_motion(GtkEventControllerMotion*, double x, double y, gpointer data) {
    auto* self = static_cast<DesktopWindow*>(data);
    // Does not wake the window: a pointer that merely moves leaves a resting hub at rest.
    self->pointer_x_ = x;
    self->pointer_y_ = y;
}

void DesktopWindow::on_active(GObject*, GParamSpec*, gpointer data) {
    auto* self = static_cast<DesktopWindow*>(data);
    bool active = gtk_window_is_active(self->window_.get());
    if (active == self->active_) return;
    self->active_ = active;
    self->wake();
    if (self->world_) self->world_->send_application_focus(active);
}

void DesktopWindow::on_realize(GtkWidget* window, gpointer data) {
    auto* self = static_cast<DesktopWindow*>(data);
    // A window realized again gets a new surface, so the handler on the old one is dropped first.
    // Minimising shows in the surface's state, not in a property of the window.
    if (self->surface_) g_signal_handlers_disconnect_by_data(self->surface_, self);
    self->surface_ = gtk_native_get_surface(GTK_NATIVE(window));
    if (self->surface_ && GDK_IS_TOPLEVEL(self->surface_))
        g_signal_connect(self->surface_, "notify::state", G_CALLBACK(on_toplevel_state), self);
}

void DesktopWindow::on_toplevel_state(GObject* surface, GParamSpec*, gpointer data) {
    auto* self = static_cast<DesktopWindow*>(data);
    bool minimized = (gdk_toplevel_get_state(GDK_TOPLEVEL(surface)) & GDK_TOPLEVEL_STATE_MINIMIZED) != 0;
    // The state also changes for other reasons, such as maximising; only a change of the minimised
    // bit goes further.
    if (minimized == self->minimized_) return;
    self->minimized_ = minimized;
    // Needed on the way back: on_rest_timer sets no new timer while minimised, so nothing else
    // would restart the frames.
    self->wake();
    if (self->world_) self->world_->send_application_pause(minimized);
}

gboolean DesktopWindow::on_close_request(GtkWindow*, gpointer data) {
    auto* self = static_cast<DesktopWindow*>(data);
    // The callback runs while the world is still attached. Returning FALSE then lets GTK destroy
    // the window, which leads to on_destroy.
    if (self->on_close) self->on_close();
    self->detach();
    return FALSE;
}

void DesktopWindow::on_destroy(GtkWidget*, gpointer data) {
    auto* self = static_cast<DesktopWindow*>(data);
    // Our reference keeps the window object alive but not its children, so wake, close and the
    // destructor check this before touching them.
    self->window_gone_ = true;
    self->world_ = nullptr;
    self->stop_timer();
    if (self->surface_) g_signal_handlers_disconnect_by_data(self->surface_, self);
    self->surface_ = nullptr;
}

// Renders the overlay with all its children offscreen through the window's own renderer. False
// when the window has no size or renderer yet, when there is nothing to render, or when the file
// cannot be written.
bool DesktopWindow::write_png(const std::string& path) const {
    const int w = gtk_widget_get_width(GTK_WIDGET(overlay_)), h = gtk_widget_get_height(GTK_WIDGET(overlay_));
    GskRenderer* gsk = gtk_native_get_renderer(GTK_NATIVE(window_.get()));
    if (w <= 0 || h <= 0 || !gsk) return false;
    auto paintable = GRef<GdkPaintable>::adopt(gtk_widget_paintable_new(GTK_WIDGET(overlay_)));
    GtkSnapshot* snapshot = gtk_snapshot_new();
    gdk_paintable_snapshot(paintable.get(), snapshot, w, h);
    // This frees the snapshot and may return null when nothing was drawn; the node is ours to
    // unref.
    GskRenderNode* node = gtk_snapshot_free_to_node(snapshot);
    bool ok = false;
    if (node) {
        graphene_rect_t bounds = GRAPHENE_RECT_INIT(0, 0, static_cast<float>(w), static_cast<float>(h));
        auto texture = GRef<GdkTexture>::adopt(gsk_renderer_render_texture(gsk, node, &bounds));
        ok = texture && gdk_texture_save_to_png(texture.get(), path.c_str());
        gsk_render_node_unref(node);
    }
    if (!ok) debug_error(concat("cannot write the window's picture to ", path));
    return ok;
}

}  // namespace qm
