// The window's own controls, beside the hub's: F11 toggles full screen (also while a game page has the
// keyboard), and a right click on the hub's drawing opens a small menu with "Full Screen" and "Close".
#pragma once

#include <gtk/gtk.h>

namespace qm {

// Adds the actions, the shortcut and the menu; they live as long as the window.
void add_window_menu(GtkWindow* window, GtkWidget* area);

}  // namespace qm
