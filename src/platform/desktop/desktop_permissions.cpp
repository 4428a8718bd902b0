#include "platform/desktop/desktop_permissions.h"

#include <algorithm>

#include "platform/core/log.h"
#include "platform/desktop/gobject_ref.h"
#include "platform/permissions/permission_names.h"
#include "platform/permissions/questions.h"

namespace qm {
namespace {

// The hub's own colours, so the dialog reads as part of it rather than as a stranger's window.
constexpr const char* css = R"(
window.qm-permission { background: #15304a; color: #eaf4fb; }
window.qm-permission .qm-question { font-size: 22px; font-weight: bold; }
window.qm-permission .qm-detail { color: #9bb8cc; font-size: 15px; }
window.qm-permission button { border-radius: 22px; padding: 8px 26px; font-weight: bold; font-size: 16px;
  background: #24506e; color: #eaf4fb; border: 2px solid #3a8fa6; box-shadow: none; }
window.qm-permission button.qm-allow { background: #2ec4b6; color: #0b1d2c; border-color: #2ec4b6; }
window.qm-permission button:focus-visible { outline: 3px solid #eaf4fb; outline-offset: 3px;
  box-shadow: 0 0 0 3px #0b1d2c; }
)";

// The style provider is attached to the whole display rather than to this widget, so one call
// styles the later dialogs too; the static flag stops a second copy from being added.
void add_style_once(GtkWidget* widget) {
    static bool added = false;
    if (added) return;
    added = true;
    auto provider = GRef<GtkCssProvider>::adopt(gtk_css_provider_new());
    gtk_css_provider_load_from_data(provider.get(), css, -1);
    gtk_style_context_add_provider_for_display(gtk_widget_get_display(widget), GTK_STYLE_PROVIDER(provider.get()),
                                               GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
}

}  // namespace

std::string DesktopPermissions::question_for(const std::string& name) { return permission_question(name); }

DesktopPermissions::DesktopPermissions(GtkWindow* parent, std::string data_folder)
    : parent_(parent), answers_(disk_, data_folder) {}

DesktopPermissions::~DesktopPermissions() {
    if (present_source_) g_source_remove(present_source_);
    if (refused_source_) g_source_remove(refused_source_);
    if (auto dialog = dialog_.get()) {
        g_signal_handlers_disconnect_by_data(dialog.get(), this);
        dialog_.set(nullptr);
        gtk_window_destroy(dialog.get());
    }
}

bool DesktopPermissions::is_granted(const std::string& name) const {
    if (name == permission_names::internet) return true;
    return answers_.granted(name);
}

void DesktopPermissions::ask(const std::string& name) {
    if (is_granted(name) || name == asking_ ||
        std::find(waiting_.begin(), waiting_.end(), name) != waiting_.end())
        return;
    if (answers_.refused(name)) {
        // Answered after the ask returns, as a dialog's answer is: the asker is still in its frame now. With
        // a dialog up for another name, the focus that comes back when it goes answers this ask as well.
        if (!dialog() && !refused_source_) refused_source_ = g_idle_add(on_refused, this);
        return;
    }
    waiting_.push_back(name);
    if (!dialog()) show_next();
}

std::string DesktopPermissions::question() const { return dialog() ? question_for(asking_) : ""; }

bool DesktopPermissions::press(bool allow) {
    if (!dialog()) return false;
    g_signal_emit_by_name(allow ? allow_ : deny_, "clicked");
    return true;
}

void DesktopPermissions::show_next() {
    GRef<GtkWindow> previous = dialog_.get();
    if (previous) {
        g_signal_handlers_disconnect_by_data(previous.get(), this);
        dialog_.set(nullptr);
    }
    asking_.clear();
    GRef<GtkWindow> parent = parent_.get();
    GtkWindow* dialog = nullptr;
    if (!waiting_.empty() && parent) {
        asking_ = waiting_.front();
        waiting_.pop_front();
        GtkWidget* window = gtk_window_new();
        dialog = GTK_WINDOW(window);
        dialog_.set(dialog);
        add_style_once(window);
        gtk_widget_add_css_class(window, "qm-permission");
        gtk_window_set_title(dialog, "Quillmoor");
        gtk_window_set_transient_for(dialog, parent.get());
        gtk_window_set_modal(dialog, TRUE);
        gtk_window_set_destroy_with_parent(dialog, TRUE);
        gtk_window_set_resizable(dialog, FALSE);
        gtk_window_set_default_size(dialog, 600, -1);

        GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 14);
        gtk_widget_set_margin_top(box, 30);
        gtk_widget_set_margin_bottom(box, 24);
        gtk_widget_set_margin_start(box, 32);
        gtk_widget_set_margin_end(box, 32);
        GtkWidget* text = gtk_label_new(question_for(asking_).c_str());
        gtk_label_set_wrap(GTK_LABEL(text), TRUE);
        gtk_label_set_xalign(GTK_LABEL(text), 0);
        gtk_widget_add_css_class(text, "qm-question");
        GtkWidget* detail = gtk_label_new("Your answer is kept for the next time you play.");
        gtk_label_set_wrap(GTK_LABEL(detail), TRUE);
        gtk_label_set_xalign(GTK_LABEL(detail), 0);
        gtk_widget_add_css_class(detail, "qm-detail");
        GtkWidget* buttons = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 14);
        gtk_widget_set_halign(buttons, GTK_ALIGN_END);
        gtk_widget_set_margin_top(buttons, 12);
        deny_ = gtk_button_new_with_label("Don't allow");
        allow_ = gtk_button_new_with_label("Allow");
        gtk_widget_add_css_class(allow_, "qm-allow");
        gtk_box_append(GTK_BOX(buttons), deny_);
        gtk_box_append(GTK_BOX(buttons), allow_);
        gtk_box_append(GTK_BOX(box), text);
        gtk_box_append(GTK_BOX(box), detail);
        gtk_box_append(GTK_BOX(box), buttons);
        gtk_window_set_child(dialog, box);
        g_signal_connect(allow_, "clicked", G_CALLBACK(on_allow), this);
        g_signal_connect(deny_, "clicked", G_CALLBACK(on_deny), this);
        g_signal_connect(dialog, "close-request", G_CALLBACK(on_close_request), this);
        gtk_window_set_default_widget(dialog, allow_);
        // The ring shows from the start: a dialog that takes the focus is answered by keys as often as not.
        // GTK sets a window's ring afresh when it gains the focus, so it is set then.
        g_signal_connect(dialog, "notify::is-active", G_CALLBACK(on_active), nullptr);
        // A dialog's window brings up a renderer of its own, which costs as much as the hub's first frame:
        // the first of a series waits for the main loop's next turn, after the hub's window has painted (an
        // ask at start must not hold back the loading screen). One that follows another is up at once.
        if (previous)
            gtk_window_present(dialog);
        else if (!present_source_)
            present_source_ = g_idle_add(on_present, this);
    }
    // The next dialog is up before the last one goes, so the hub's window gets no focus in between.
    if (previous) gtk_window_destroy(previous.get());
    if (!dialog && previous && parent) gtk_window_present(parent.get());  // a window manager may not give it back
}

void DesktopPermissions::answered(bool allow) {
    // Kept before show_next, which clears asking_.
    if (!asking_.empty()) answers_.keep(asking_, allow);
    show_next();
}

void DesktopPermissions::on_allow(GtkButton*, gpointer self) { static_cast<DesktopPermissions*>(self)->answered(true); }

void DesktopPermissions::on_deny(GtkButton*, gpointer self) { static_cast<DesktopPermissions*>(self)->answered(false); }

gboolean DesktopPermissions::on_present(gpointer data) {
    auto* self = static_cast<DesktopPermissions*>(data);
    self->present_source_ = 0;
    if (auto dialog = self->dialog_.get()) gtk_window_present(dialog.get());
    return G_SOURCE_REMOVE;
}

void DesktopPermissions::on_active(GObject* dialog, GParamSpec*, gpointer) {
    if (gtk_window_is_active(GTK_WINDOW(dialog))) gtk_window_set_focus_visible(GTK_WINDOW(dialog), TRUE);
}

gboolean DesktopPermissions::on_refused(gpointer data) {
    auto* self = static_cast<DesktopPermissions*>(data);
    self->refused_source_ = 0;
    // A window that is not in front has lost the focus already; its coming back answers the ask.
    GRef<GtkWindow> parent = self->parent_.get();
    if (!self->dialog() && self->send_focus && parent && gtk_window_is_active(parent.get())) {
        self->send_focus(false);
        self->send_focus(true);
    }
    return G_SOURCE_REMOVE;
}

gboolean DesktopPermissions::on_close_request(GtkWindow*, gpointer data) {
    // Closed without an answer: refused this time, nothing kept, as a dismissed phone dialog.
    auto* self = static_cast<DesktopPermissions*>(data);
    self->asking_.clear();
    self->show_next();
    return TRUE;  // show_next has destroyed it already
}

}  // namespace qm
