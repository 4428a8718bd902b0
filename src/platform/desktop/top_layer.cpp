/*
 * Draws the world's top layer in a widget of its own above the overlay's content, and takes clicks
 * only where that layer has something to press. `queue_draw` decides whether the widget is visible
 * at all; GTK then calls back for the shape, the drawing and the release of a click. Each of these
 * asks `world_` afresh and does nothing without a world and scene root, so a world may go between
 * two calls. The renderer does the drawing and hit testing, given the widget's current size.
 */
#include "platform/desktop/top_layer.h"

#include "platform/core/game_object.h"
#include "platform/core/world.h"
#include "platform/ui/button.h"
#include "platform/ui/renderer.h"

namespace qm {

// Gives the widget's C function, which is no member of TopLayer, a way to `takes_click`.
struct TopLayerAccess {
    static bool takes_click(const TopLayer& layer, double x, double y) { return layer.takes_click(x, y); }
};

}  // namespace qm

// A drawing area whose shape, for the pointer, is whatever of the top layer takes clicks at the point.
struct QmTopLayerArea {
    // Must stay the first field: GObject uses one pointer for the widget and its parent type.
    GtkDrawingArea parent_instance;
    // Not owned; null before the layer sets it and again once the layer is gone.
    const qm::TopLayer* owner;
};

struct QmTopLayerAreaClass {
    GtkDrawingAreaClass parent_class;
};

// Defines `qm_top_layer_area_get_type` and ties in the `_class_init` and `_init` functions below
// by their names.
G_DEFINE_TYPE(QmTopLayerArea, qm_top_layer_area, GTK_TYPE_DRAWING_AREA)

static gboolean qm_top_layer_area_contains(GtkWidget* widget, double x, double y) {
    auto* self = reinterpret_cast<QmTopLayerArea*>(widget);
    // False lets the pointer through to whatever lies beneath, so the area can cover the whole
    // window without blocking it.
    return self->owner && qm::TopLayerAccess::takes_click(*self->owner, x, y);
}

static void qm_top_layer_area_class_init(QmTopLayerAreaClass* klass) {
    GTK_WIDGET_CLASS(klass)->contains = qm_top_layer_area_contains;
}

static void qm_top_layer_area_init(QmTopLayerArea* self) { self->owner = nullptr; }

namespace qm {

TopLayer::TopLayer(GtkOverlay* overlay, Renderer& renderer, std::function<World*()> world)
    : renderer_(renderer), world_(std::move(world)) {
    // A new widget's reference is floating; sinking it makes it ours, so the area outlives its
    // removal from the overlay.
    area_ = GRef<GtkWidget>::sink(GTK_WIDGET(g_object_new(qm_top_layer_area_get_type(), nullptr)));
    reinterpret_cast<QmTopLayerArea*>(area_.get())->owner = this;
    gtk_widget_set_name(area_.get(), widget_name);
    gtk_widget_set_hexpand(area_.get(), TRUE);
    gtk_widget_set_vexpand(area_.get(), TRUE);
    gtk_widget_set_visible(area_.get(), FALSE);
    gtk_drawing_area_set_draw_func(GTK_DRAWING_AREA(area_.get()), on_draw, this, nullptr);
    GtkGesture* click = gtk_gesture_click_new();
    gtk_gesture_single_set_button(GTK_GESTURE_SINGLE(click), GDK_BUTTON_PRIMARY);
    g_signal_connect(click, "released", G_CALLBACK(on_released), this);
    // The widget takes over the gesture, so no reference to it is kept here.
    gtk_widget_add_controller(area_.get(), GTK_EVENT_CONTROLLER(click));
    gtk_overlay_add_overlay(overlay, area_.get());
}

// The owner and draw function are cleared before the widget leaves the overlay, so the shape test
// and drawing no longer reach this object even if GTK holds the widget longer.
TopLayer::~TopLayer() {
    reinterpret_cast<QmTopLayerArea*>(area_.get())->owner = nullptr;
    gtk_drawing_area_set_draw_func(GTK_DRAWING_AREA(area_.get()), nullptr, nullptr, nullptr);
    g_signal_handlers_disconnect_by_data(area_.get(), this);
    // There is no parent left if the overlay has already let the area go.
    if (GtkWidget* parent = gtk_widget_get_parent(area_.get()))
        if (GTK_IS_OVERLAY(parent)) gtk_overlay_remove_overlay(GTK_OVERLAY(parent), area_.get());
}

void TopLayer::queue_draw() {
    World* world = world_ ? world_() : nullptr;
    const bool content = world && world->scene_root() && renderer_.top_layer_shows_anything(*world);
    // A hidden widget is neither drawn nor picked, so an empty top layer costs no drawing. It is
    // shown before the redraw is asked for.
    if (gtk_widget_get_visible(area_.get()) != content) gtk_widget_set_visible(area_.get(), content);
    if (content) gtk_widget_queue_draw(area_.get());
}

bool TopLayer::takes_click(double x, double y) const {
    World* world = world_ ? world_() : nullptr;
    if (!world || !world->scene_root()) return false;
    return renderer_.top_layer_takes_click(*world, x, y, gtk_widget_get_width(area_.get()), gtk_widget_get_height(area_.get()));
}

void TopLayer::on_draw(GtkDrawingArea*, cairo_t* cr, int width, int height, gpointer data) {
    auto* self = static_cast<TopLayer*>(data);
    World* world = self->world_ ? self->world_() : nullptr;
    // GTK draws later than `queue_draw` asked, so the world is checked again.
    if (world && world->scene_root()) self->renderer_.draw_top_layer(*world, cr, width, height);
}

// The press began on this layer (the pointer was over one of its controls); a release that stayed there
// presses the button under it.
void TopLayer::on_released(GtkGestureClick*, int, double x, double y, gpointer data) {
    auto* self = static_cast<TopLayer*>(data);
    World* world = self->world_ ? self->world_() : nullptr;
    if (!world || !world->scene_root()) return;
    GameObject* hit = self->renderer_.hit_test(*world, x, y, gtk_widget_get_width(self->area_.get()),
                                               gtk_widget_get_height(self->area_.get()));
    // A release over nothing, or over an object without a Button, does nothing.
    if (Button* button = hit ? hit->get_component<Button>() : nullptr) button->click();
}

}  // namespace qm
