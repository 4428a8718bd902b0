/*
 * Wires a window's full screen and close commands to F11 and a right-click menu. The key and the
 * menu items both name actions in one group on the window, so each command has a single handler.
 * Full screen changes travel back by the window's property notification, which sets the action's
 * state and with it the menu's check mark.
 */
#include "platform/desktop/window_menu.h"

#include "platform/desktop/gobject_ref.h"

namespace qm {
namespace {

void toggle_fullscreen(GSimpleAction*, GVariant*, gpointer window) {
    auto* w = GTK_WINDOW(window);
    if (gtk_window_is_fullscreen(w))
        gtk_window_unfullscreen(w);
    else
        gtk_window_fullscreen(w);
}

void close_window(GSimpleAction*, GVariant*, gpointer window) { gtk_window_close(GTK_WINDOW(window)); }

// The window manager may change it too (its own shortcut, a double click): the menu's check mark follows.
void fullscreen_changed(GObject* window, GParamSpec*, gpointer action) {
    // Sets the state directly, without activating the action, so following the window cannot
    // toggle it again.
    g_simple_action_set_state(G_SIMPLE_ACTION(action),
                              g_variant_new_boolean(gtk_window_is_fullscreen(GTK_WINDOW(window))));
}

// The click's x and y are relative to the area, which is also the popover's parent, so they can be
// used unconverted.
void open_menu(GtkGestureClick* gesture, int, double x, double y, gpointer popover) {
    GdkRectangle at{static_cast<int>(x), static_cast<int>(y), 1, 1};
    gtk_popover_set_pointing_to(GTK_POPOVER(popover), &at);
    gtk_popover_popup(GTK_POPOVER(popover));
    gtk_gesture_set_state(GTK_GESTURE(gesture), GTK_EVENT_SEQUENCE_CLAIMED);
}

// A popover attached with gtk_widget_set_parent is not removed by its parent, so it must be
// unparented before the area is finalized.
void drop_menu(GtkWidget*, gpointer popover) { gtk_widget_unparent(GTK_WIDGET(popover)); }

}  // namespace

void add_window_menu(GtkWindow* window, GtkWidget* area) {
    auto actions = GRef<GSimpleActionGroup>::adopt(g_simple_action_group_new());
    auto fullscreen = GRef<GSimpleAction>::adopt(
        g_simple_action_new_stateful("fullscreen", nullptr, g_variant_new_boolean(FALSE)));
    g_signal_connect(fullscreen.get(), "activate", G_CALLBACK(toggle_fullscreen), window);
    g_action_map_add_action(G_ACTION_MAP(actions.get()), G_ACTION(fullscreen.get()));
    // Tied to the action's lifetime as well: the handler is dropped if the action goes before the
    // window.
    g_signal_connect_object(window, "notify::fullscreened", G_CALLBACK(fullscreen_changed), fullscreen.get(),
                            G_CONNECT_DEFAULT);
    auto close = GRef<GSimpleAction>::adopt(g_simple_action_new("close", nullptr));
    g_signal_connect(close.get(), "activate", G_CALLBACK(close_window), window);
    g_action_map_add_action(G_ACTION_MAP(actions.get()), G_ACTION(close.get()));
    // The group's prefix makes "hub.fullscreen" and "hub.close" resolve from the window and the
    // widgets inside it. The window keeps its own reference, so the local ones may end here.
    gtk_widget_insert_action_group(GTK_WIDGET(window), "hub", G_ACTION_GROUP(actions.get()));

    // In the capture phase, so that a game page with the keyboard does not keep F11 to itself.
    GtkEventController* keys = gtk_shortcut_controller_new();
    gtk_event_controller_set_propagation_phase(keys, GTK_PHASE_CAPTURE);
    gtk_shortcut_controller_add_shortcut(
        GTK_SHORTCUT_CONTROLLER(keys),
        gtk_shortcut_new(gtk_keyval_trigger_new(GDK_KEY_F11, GdkModifierType(0)),
                         gtk_named_action_new("hub.fullscreen")));
    gtk_widget_add_controller(GTK_WIDGET(window), keys);

    auto menu = GRef<GMenu>::adopt(g_menu_new());
    auto item = GRef<GMenuItem>::adopt(g_menu_item_new("Full Screen", "hub.fullscreen"));
    // Only the label shown beside the item; the key itself is handled by the shortcut controller.
    g_menu_item_set_attribute(item.get(), "accel", "s", "F11");
    g_menu_append_item(menu.get(), item.get());
    g_menu_append(menu.get(), "Close", "hub.close");
    GtkWidget* popover = gtk_popover_menu_new_from_model(G_MENU_MODEL(menu.get()));
    gtk_popover_set_has_arrow(GTK_POPOVER(popover), FALSE);
    gtk_widget_set_halign(popover, GTK_ALIGN_START);
    gtk_widget_set_parent(popover, area);
    g_signal_connect(area, "destroy", G_CALLBACK(drop_menu), popover);

    GtkGesture* right = gtk_gesture_click_new();
    gtk_gesture_single_set_button(GTK_GESTURE_SINGLE(right), GDK_BUTTON_SECONDARY);
    g_signal_connect(right, "pressed", G_CALLBACK(open_menu), popover);
    gtk_widget_add_controller(area, GTK_EVENT_CONTROLLER(right));
}

}  // namespace qm
