/*
 * Puts text on the clipboard GTK gives for the window's widget.
 */
#include "platform/desktop/desktop_clipboard.h"

namespace qm {

void DesktopClipboard::set_text(const std::string& text) {
    gdk_clipboard_set_text(gtk_widget_get_clipboard(widget_), text.c_str());
}

}  // namespace qm
