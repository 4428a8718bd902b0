/*
 * Translates GTK key and mouse events into the hub's back, console and navigation calls. A key
 * goes through on_key to key_pressed, which tries the console keys first, then Escape, then the
 * table in nav_of; its result tells GTK whether the event stops here or travels on to the focused
 * widget. Button 8 takes a separate path through a click gesture and ends in the same press_back
 * as Escape.
 */
#include "platform/desktop/desktop_input.h"

#include <optional>

namespace qm {

namespace {

constexpr guint mouse_back_button = 8;

gboolean on_key(GtkEventControllerKey*, guint keyval, guint, GdkModifierType state, gpointer self) {
    return static_cast<DesktopInput*>(self)->key_pressed(keyval, state) ? TRUE : FALSE;
}

void on_back_button(GtkGestureClick* gesture, int, double, double, gpointer self) {
    // Claimed, so that a web view under the pointer does not also go back in its own history.
    gtk_gesture_set_state(GTK_GESTURE(gesture), GTK_EVENT_SEQUENCE_CLAIMED);
    auto* input = static_cast<DesktopInput*>(self);
    if (input->on_input) input->on_input();
    input->press_back();
}

// The navigation a key stands for, if any.
std::optional<NavKey> nav_of(guint keyval, GdkModifierType state) {
    switch (keyval) {
        case GDK_KEY_Up: case GDK_KEY_KP_Up: return NavKey::up;
        case GDK_KEY_Down: case GDK_KEY_KP_Down: return NavKey::down;
        case GDK_KEY_Left: case GDK_KEY_KP_Left: return NavKey::left;
        case GDK_KEY_Right: case GDK_KEY_KP_Right: return NavKey::right;
        case GDK_KEY_Tab: return (state & GDK_SHIFT_MASK) ? NavKey::previous : NavKey::next;
        // With Shift held, GDK commonly reports Tab as this key, so both forms have to mean
        // previous.
        case GDK_KEY_ISO_Left_Tab: return NavKey::previous;
        case GDK_KEY_Return: case GDK_KEY_KP_Enter: case GDK_KEY_space: return NavKey::activate;
        case GDK_KEY_F10: case GDK_KEY_Menu: return NavKey::menu;
        default: return std::nullopt;
    }
}

}  // namespace

bool DesktopInput::key_pressed(guint keyval, GdkModifierType state) {
    // Called before any decision, so even a key that the hub leaves to the page wakes the frames.
    if (on_input) on_input();
    if (keyval == GDK_KEY_grave || keyval == GDK_KEY_dead_grave || keyval == GDK_KEY_F12)
        return on_console_key && on_console_key();
    if (keyval == GDK_KEY_Escape) {
        press_back();
        return true;
    }
    const std::optional<NavKey> nav = nav_of(keyval, state);
    // False covers both a key with no navigation meaning and one that offer_key turned down;
    // either way GTK passes it on.
    return nav && offer_key(*nav);
}

void DesktopInput::listen(GtkWindow* window) {
    GtkEventController* keys = gtk_event_controller_key_new();
    gtk_event_controller_set_propagation_phase(keys, GTK_PHASE_CAPTURE);
    g_signal_connect(keys, "key-pressed", G_CALLBACK(on_key), this);
    gtk_widget_add_controller(GTK_WIDGET(window), keys);

    GtkGesture* back = gtk_gesture_click_new();
    gtk_gesture_single_set_button(GTK_GESTURE_SINGLE(back), mouse_back_button);
    gtk_event_controller_set_propagation_phase(GTK_EVENT_CONTROLLER(back), GTK_PHASE_CAPTURE);
    g_signal_connect(back, "pressed", G_CALLBACK(on_back_button), this);
    gtk_widget_add_controller(GTK_WIDGET(window), GTK_EVENT_CONTROLLER(back));
}

}  // namespace qm
