/*
 * Shows a live text in a small GTK window: a 500 ms timer calls the supplied function and puts its
 * result in a label. Both the window's close request and the destructor end in close(), which
 * stops the timer, destroys the window and then reports the closing once.
 */
#include "platform/desktop/house_ad_state_window.h"

namespace qm {

HouseAdStateWindow::HouseAdStateWindow(GtkWindow* parent, std::function<std::string()> text,
                                   std::function<void()> closed)
    : text_(std::move(text)), closed_(std::move(closed)) {
    window_ = GTK_WINDOW(gtk_window_new());
    gtk_window_set_title(window_, "Ad networks");
    gtk_window_set_default_size(window_, 520, 360);
    if (parent) gtk_window_set_transient_for(window_, parent);
    label_ = GTK_LABEL(gtk_label_new(""));
    gtk_label_set_selectable(label_, TRUE);
    gtk_label_set_xalign(label_, 0);
    gtk_label_set_yalign(label_, 0);
    gtk_widget_set_margin_start(GTK_WIDGET(label_), 16);
    gtk_widget_set_margin_top(GTK_WIDGET(label_), 16);
    gtk_window_set_child(window_, GTK_WIDGET(label_));
    // Returning TRUE keeps GTK's default handler from destroying the window, which close() has
    // already done.
    g_signal_connect(window_, "close-request", G_CALLBACK(+[](GtkWindow*, gpointer self) -> gboolean {
                         static_cast<HouseAdStateWindow*>(self)->close();
                         return TRUE;
                     }),
                     this);
    // Called directly so that the label is filled before the window appears, not half a second
    // later.
    on_tick(this);
    tick_ = g_timeout_add(500, on_tick, this);
    gtk_window_present(window_);
}

HouseAdStateWindow::~HouseAdStateWindow() { close(); }

gboolean HouseAdStateWindow::on_tick(gpointer data) {
    auto* self = static_cast<HouseAdStateWindow*>(data);
    if (!self->label_) return G_SOURCE_REMOVE;
    const std::string text = self->text_ ? self->text_() : std::string();
    gtk_label_set_text(self->label_, text.c_str());
    return G_SOURCE_CONTINUE;
}

void HouseAdStateWindow::close() {
    if (!window_) return;
    if (tick_) g_source_remove(tick_);
    tick_ = 0;
    // The members are cleared before anything is torn down, so a second or nested close() stops at
    // the window_ test.
    GtkWindow* window = window_;
    window_ = nullptr;
    label_ = nullptr;
    g_signal_handlers_disconnect_by_data(window, this);
    gtk_window_destroy(window);
    if (auto closed = std::move(closed_)) closed();
}

}  // namespace qm
