// The desktop's runtime permissions: each ask opens a modal dialog of the hub's window ("Quillmoor would
// like to ...", Allow / Don't allow) that takes focus from it while open, as a phone's dialog does, so the
// hub's focus handling runs as it would there. Answers are kept in the data folder ("permissions.json",
// written crash-safely) and read back at start. The internet permission counts as granted. A permission
// refused once is not asked again: like a phone that stops showing the dialog, an ask for it is answered
// at once as a dialog's answer reaches the hub, by the focus going and coming back, with nothing shown.
#pragma once

#include <gtk/gtk.h>

#include "platform/desktop/gobject_ref.h"

#include <deque>
#include <functional>
#include <string>

#include "platform/fs/files.h"
#include "platform/permissions/kept_answers.h"
#include "platform/permissions/permissions.h"

namespace qm {

class DesktopPermissions : public Permissions {
public:
    DesktopPermissions(GtkWindow* parent, std::string data_folder);
    ~DesktopPermissions() override;
    DesktopPermissions(const DesktopPermissions&) = delete;
    DesktopPermissions& operator=(const DesktopPermissions&) = delete;

    bool is_granted(const std::string& name) const override;
    // One dialog at a time; a name already open or waiting is not asked twice.
    void ask(const std::string& name) override;

    // The dialog on screen, or null (GTK keeps its windows while they are up); and its question.
    GtkWindow* dialog() const { return dialog_.get().get(); }
    std::string question() const;
    // Presses the open dialog's Allow or Don't allow button, as the user does; false when none is open.
    bool press(bool allow);

    // What the dialog says for a permission name.
    static std::string question_for(const std::string& name);

    // Tells the hub its window lost (false) or regained (true) the focus: how an ask of a refused
    // permission is answered, since no window of the dialog's takes the focus then.
    std::function<void(bool)> send_focus;

private:
    void show_next();
    void answered(bool allow);
    static void on_allow(GtkButton*, gpointer self);
    static void on_deny(GtkButton*, gpointer self);
    static gboolean on_close_request(GtkWindow*, gpointer self);
    static gboolean on_present(gpointer self);
    static gboolean on_refused(gpointer self);
    static void on_active(GObject* dialog, GParamSpec*, gpointer);

    GWeak<GtkWindow> parent_;
    DiskFiles disk_;
    KeptAnswers answers_;  // over disk_
    std::deque<std::string> waiting_;
    std::string asking_;
    GWeak<GtkWindow> dialog_;
    GtkWidget* allow_ = nullptr;
    GtkWidget* deny_ = nullptr;
    guint present_source_ = 0;  // the first dialog of a series, shown once the hub's window has drawn
    guint refused_source_ = 0;  // the answer to an ask of a refused permission, on the main loop's next turn
};

}  // namespace qm
