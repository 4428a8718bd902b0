// The desktop clipboard: the display's GdkClipboard of the hub's window.
#pragma once

#include <gtk/gtk.h>

#include "platform/clipboard/clipboard.h"

namespace qm {

class DesktopClipboard : public Clipboard {
public:
    explicit DesktopClipboard(GtkWidget* widget) : widget_(widget) {}
    void set_text(const std::string& text) override;

private:
    GtkWidget* widget_;
};

}  // namespace qm
