#include "platform/desktop/desktop_input.h"

namespace qm {

namespace {

constexpr guint mouse_back_button = 8;

gboolean on_key(GtkEventControllerKey*, guint keyval, guint, GdkModifierType, gpointer self) {
    if (keyval == GDK_KEY_grave || keyval == GDK_KEY_dead_grave || keyval == GDK_KEY_F12) {
        auto* input = static_cast<DesktopInput*>(self);
        return input->on_console_key && input->on_console_key() ? TRUE : FALSE;
    }
    if (keyval != GDK_KEY_Escape) return FALSE;
    static_cast<DesktopInput*>(self)->press_back();
    return TRUE;
}

void on_back_button(GtkGestureClick* gesture, int, double, double, gpointer self) {
    // Claimed, so that a web view under the pointer does not also go back in its own history.
    gtk_gesture_set_state(GTK_GESTURE(gesture), GTK_EVENT_SEQUENCE_CLAIMED);
    static_cast<DesktopInput*>(self)->press_back();
}

}  // namespace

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
