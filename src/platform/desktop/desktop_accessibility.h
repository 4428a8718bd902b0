// The desktop runner's accessibility layer over AT-SPI. GTK 4.8 has no accessible objects of an
// application's own (those come with 4.10), so each node is a real widget in the window's overlay, placed
// over the control it stands for and never drawn (opacity 0) nor picked (the pointer goes to the hub's drawing
// beneath): a button for each control (its AT-SPI "click" action presses the hub's control, as a click on
// the drawing does), a heading for a dialog's title and a status label for a passing text. The state is the
// widget's description. Widgets are made, changed and removed only where a node differs.
#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <map>
#include <string>

#include "platform/a11y/accessibility.h"
#include "platform/desktop/gobject_ref.h"

namespace qm {

class DesktopAccessibility : public Accessibility {
public:
    // `wake` puts the window back on its frames after a press.
    DesktopAccessibility(GtkOverlay* overlay, std::function<void()> wake);
    ~DesktopAccessibility() override;
    DesktopAccessibility(const DesktopAccessibility&) = delete;
    DesktopAccessibility& operator=(const DesktopAccessibility&) = delete;

    void expose(const std::vector<AccessibleNode>& nodes) override;

private:
    struct Held {
        GRef<GtkWidget> widget;
        AccessibleNode node;
    };
    GtkWidget* make(const AccessibleNode& node);
    void update(Held& held, const AccessibleNode& node, bool fresh);
    void remove(GtkWidget* widget);
    static void on_clicked(GtkButton* button, gpointer self);

    GWeak<GtkOverlay> overlay_;
    std::function<void()> wake_;
    std::map<std::string, Held> held_;
};

}  // namespace qm
