// The desktop hub's window: the scene drawn by the shared renderer in a drawing area with the web views laid
// over it, clicks and taps turned into button presses, drags and the wheel into scroll-strip moves, window
// focus and minimising into the hub's focus and pause events, and the frame loop on GTK's frame clock.
#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <memory>
#include <string>

#include "platform/core/ref.h"
#include "platform/desktop/desktop_input.h"
#include "platform/desktop/gobject_ref.h"
#include "platform/desktop/top_layer.h"
#include "platform/ui/display_signature.h"
#include "platform/ui/pointer_gestures.h"
#include "platform/ui/renderer.h"
#include "platform/ui/scroll_view.h"

namespace qm {

class World;

class DesktopWindow {
public:
    // `app` may be null (tests): then the window stands on its own.
    DesktopWindow(GtkApplication* app, int width, int height, std::string assets_dir);
    ~DesktopWindow();
    DesktopWindow(const DesktopWindow&) = delete;
    DesktopWindow& operator=(const DesktopWindow&) = delete;

    GtkWindow* window() const { return window_.get(); }
    GtkOverlay* overlay() const { return overlay_; }
    DesktopInput& input() { return input_; }
    Renderer& renderer() { return renderer_; }
    TopLayer& top_layer() { return *top_layer_; }

    // Once the drawing area has its first size, before the first paint: the runner starts the hub here.
    std::function<void(int width, int height)> on_ready;
    // The drawing area took a new size (window pixels).
    std::function<void(int width, int height)> on_resize;
    // The window is about to close, by the user or by `close`: the runner lets the hub go here.
    std::function<void()> on_close;
    // A frame changed what is on screen (it will be drawn with `camera` at `width` x `height`): what follows
    // the picture (the accessibility layer) is kept in step here.
    std::function<void(const Affine& camera, int width, int height)> on_redraw;

    void present();
    // From now on each tick of the frame clock runs one frame of `world` for the real time since the last.
    void attach(World& world);
    void detach();
    // Closes the window once the current frame is over (safe to call from inside one).
    void close();
    // The vibration: a short shake of the window's content.
    void shake();
    // Something outside a frame changed what the hub would see (input, a backend's signal): frames follow
    // the display again at once. `wake_from_any_thread` hands that to the main loop (the main queue's wake).
    void wake();
    void wake_from_any_thread();

    int width() const;   // of the drawing area
    int height() const;
    // How many pictures of the hub the window has drawn (it draws only when the scene changed), and how
    // many frames it ran.
    long pictures_drawn() const { return pictures_drawn_; }
    long frames_run() const { return frames_run_; }
    // Whether the window sleeps: no frame is asked of the display and no timer set, until `wake`.
    bool asleep() const { return !tick_id_ && !rest_timer_; }
    // The window's content as it stands, web views included, into a PNG file.
    bool write_png(const std::string& path) const;

private:
    static void on_area_resize(GtkDrawingArea* area, int width, int height, gpointer self);
    static gboolean on_tick(GtkWidget* widget, GdkFrameClock* clock, gpointer self);
    static gboolean on_rest_timer(gpointer self);
    static gboolean on_wake_source(gpointer self);
    // One frame of the hub at `now_us` (monotonic), and the redraw it may need; true when it drew.
    bool run_frame(gint64 now_us);
    // What comes after a frame. Frames follow the display's frame clock while the picture changes (and for
    // the frame after each change: what a hook changed is looked at by the others in the next). With the
    // picture still they come from a plain timer: at the display's pace while the hub has work under way
    // (the frame clock's own work on every display frame would cost more than the whole hub), at the next
    // due time of a timer, or not at all while the hub is at rest, until `wake`.
    // Returns whether the frame clock's callback stays.
    bool schedule(bool drew);
    void follow_display();
    void set_timer(guint ms);
    void stop_timer();
    static void on_draw(GtkDrawingArea* area, cairo_t* cr, int width, int height, gpointer self);
    static void on_drag_begin(GtkGestureDrag* gesture, double x, double y, gpointer self);
    static void on_drag_update(GtkGestureDrag* gesture, double dx, double dy, gpointer self);
    static void on_drag_end(GtkGestureDrag* gesture, double dx, double dy, gpointer self);
    static gboolean on_scroll(GtkEventControllerScroll* controller, double dx, double dy, gpointer self);
    static void on_motion(GtkEventControllerMotion* controller, double x, double y, gpointer self);
    static void on_active(GObject* window, GParamSpec* pspec, gpointer self);
    static void on_realize(GtkWidget* window, gpointer self);
    static void on_toplevel_state(GObject* surface, GParamSpec* pspec, gpointer self);
    static gboolean on_close_request(GtkWindow* window, gpointer self);
    static void on_destroy(GtkWidget* window, gpointer self);

    GRef<GtkWindow> window_;
    GtkOverlay* overlay_;
    GtkWidget* area_;
    GdkSurface* surface_ = nullptr;
    DesktopInput input_;
    Renderer renderer_;
    RedrawGate redraw_;
    std::unique_ptr<TopLayer> top_layer_;  // above the web views
    World* world_ = nullptr;
    bool ready_ = false;
    bool window_gone_ = false;
    guint tick_id_ = 0;
    guint rest_timer_ = 0;     // the next frame while the picture stands still (then tick_id_ is 0)
    guint rest_timer_ms_ = 0;
    GSource* wake_source_ = nullptr;  // made ready by the main queue's wake, from any thread
    int still_frames_ = 0;     // frames in a row that drew nothing
    guint close_source_ = 0;
    gint64 last_tick_us_ = 0;
    gint64 shake_start_us_ = 0;
    gint64 presented_us_ = 0;  // until the hub's first picture is drawn
    long pictures_drawn_ = 0;
    long frames_run_ = 0;
    int last_width_ = 0, last_height_ = 0;
    bool active_ = false;
    bool minimized_ = false;

    // The press in progress: a click unless it moved, then a drag of the strip it started on.
    PointerGestures gestures_;  // over renderer_'s geometry
    double pointer_x_ = 0, pointer_y_ = 0;
};

}  // namespace qm
