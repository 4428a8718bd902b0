// The desktop window's size and maximised state from one start to the next, kept in the data folder's
// window.json. The size kept is the window's own (not maximised) size, so that a window maximised last time
// comes back maximised and, when the player restores it, at the size it had before.
#pragma once

#include <gtk/gtk.h>

#include <optional>
#include <string>

namespace qm {

struct WindowPlace {
    int width = 0;
    int height = 0;
    bool maximized = false;
};

// What the last start kept; none when nothing was kept or the file makes no sense (a size out of reason).
std::optional<WindowPlace> read_window_place(const std::string& data_folder);
// Keeps the window's size and state; a write that fails is one warning line.
void keep_window_place(const std::string& data_folder, GtkWindow* window);
// Gives a window that is not shown yet the kept size and state.
void apply_window_place(GtkWindow* window, const WindowPlace& place);

}  // namespace qm
