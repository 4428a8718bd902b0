/*
 * Mirrors a list of accessible nodes as invisible GTK widgets. Each call to expose compares the
 * new list with held_, which is keyed by node path: a new path gets a widget, a changed node
 * updates its widget, and a path that is gone loses it. A press travels the other way: the clicked
 * signal reads the path stored on the button, hands it to on_activate and then runs wake_. The
 * overlay is held weakly, so once it is gone no widgets are made.
 */
#include "platform/desktop/desktop_accessibility.h"

#include <cmath>
#include <set>

namespace qm {

namespace {

constexpr const char* path_key = "qm-a11y-path";

// Rounds to the nearest pixel, halves away from zero: 10.5 becomes 11 and -0.5 becomes -1.
int pixels(double v) { return static_cast<int>(std::lround(v)); }

}  // namespace

DesktopAccessibility::DesktopAccessibility(GtkOverlay* overlay, std::function<void()> wake)
    : overlay_(overlay), wake_(std::move(wake)) {}

DesktopAccessibility::~DesktopAccessibility() {
    // The overlay holds its own reference to each child, so dropping held_ alone would leave the
    // widgets in the window.
    for (auto& [path, held] : held_) remove(held.widget.get());
}

void DesktopAccessibility::on_clicked(GtkButton* button, gpointer data) {
    auto* self = static_cast<DesktopAccessibility*>(data);
    const char* path = static_cast<const char*>(g_object_get_data(G_OBJECT(button), path_key));
    if (!path || !self->on_activate) return;
    self->on_activate(path);
    if (self->wake_) self->wake_();
}

GtkWidget* DesktopAccessibility::make(const AccessibleNode& node) {
    GtkWidget* w;
    if (node.role == "button") {
        w = gtk_button_new();
        g_signal_connect(w, "clicked", G_CALLBACK(on_clicked), this);
    } else {
        const GtkAccessibleRole role =
            node.role == "heading" ? GTK_ACCESSIBLE_ROLE_HEADING : GTK_ACCESSIBLE_ROLE_STATUS;
        w = GTK_WIDGET(g_object_new(GTK_TYPE_LABEL, "accessible-role", role, nullptr));
    }
    // The widget owns this copy of the path and frees it with itself.
    g_object_set_data_full(G_OBJECT(w), path_key, g_strdup(node.path.c_str()), g_free);
    // Never drawn, never picked, never in the keyboard's way: the hub draws, takes the pointer and moves its
    // own ring; these widgets are only what assistive technology reads and presses.
    gtk_widget_set_opacity(w, 0);
    gtk_widget_set_can_target(w, FALSE);
    gtk_widget_set_focusable(w, FALSE);
    gtk_widget_set_halign(w, GTK_ALIGN_START);
    gtk_widget_set_valign(w, GTK_ALIGN_START);
    return w;
}

// On a fresh widget the comparisons would find nothing to do, because expose has already stored
// the same node in `held`; `fresh` forces every property to be written.
void DesktopAccessibility::update(Held& held, const AccessibleNode& node, bool fresh) {
    GtkWidget* w = held.widget.get();
    if (fresh || held.node.name != node.name) {
        if (GTK_IS_BUTTON(w))
            gtk_accessible_update_property(GTK_ACCESSIBLE(w), GTK_ACCESSIBLE_PROPERTY_LABEL, node.name.c_str(), -1);
        else
            gtk_label_set_text(GTK_LABEL(w), node.name.c_str());
    }
    if (fresh || held.node.state != node.state)
        gtk_accessible_update_property(GTK_ACCESSIBLE(w), GTK_ACCESSIBLE_PROPERTY_DESCRIPTION, node.state.c_str(), -1);
    if (fresh || !(held.node.box == node.box)) {
        // GTK margins cannot be negative, so a box starting at -12 is placed at 0 with its full
        // width. A box from 10.4 to 50.6 gets margin 10 and width 40; an empty one still gets 1
        // pixel.
        gtk_widget_set_margin_start(w, std::max(0, pixels(node.box.left)));
        gtk_widget_set_margin_top(w, std::max(0, pixels(node.box.top)));
        gtk_widget_set_size_request(w, std::max(1, pixels(node.box.right - node.box.left)),
                                    std::max(1, pixels(node.box.bottom - node.box.top)));
    }
    held.node = node;
}

void DesktopAccessibility::remove(GtkWidget* widget) {
    if (auto overlay = overlay_.get())
        if (gtk_widget_get_parent(widget) == GTK_WIDGET(overlay.get())) gtk_overlay_remove_overlay(overlay.get(), widget);
}

void DesktopAccessibility::expose(const std::vector<AccessibleNode>& nodes) {
    auto overlay = overlay_.get();
    std::set<std::string> seen;
    for (const AccessibleNode& node : nodes) {
        seen.insert(node.path);
        auto it = held_.find(node.path);
        // The role decides in make what kind of widget is built, so a new role under the same path
        // drops the old widget and falls into the branch that makes one.
        if (it != held_.end() && it->second.node.role != node.role) {
            remove(it->second.widget.get());
            held_.erase(it);
            it = held_.end();
        }
        if (it == held_.end()) {
            if (!overlay) continue;
            GtkWidget* w = make(node);
            it = held_.emplace(node.path, Held{GRef<GtkWidget>::sink(w), node}).first;
            gtk_overlay_add_overlay(overlay.get(), w);
            update(it->second, node, true);
        } else if (!(it->second.node == node)) {
            update(it->second, node, false);
        }
    }
    // Runs after the whole list is read, when `seen` is complete; an empty list removes every
    // widget. Erasing returns the next entry, which keeps the iteration valid.
    for (auto it = held_.begin(); it != held_.end();) {
        if (seen.count(it->first)) {
            ++it;
            continue;
        }
        remove(it->second.widget.get());
        it = held_.erase(it);
    }
}

}  // namespace qm
