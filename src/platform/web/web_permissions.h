// The browser runner's runtime permissions. Notifications are the browser's own permission: asking opens the
// browser's prompt (inside a user gesture; an ask made outside one waits for the next press), and it is
// granted while the browser says so. The internet permission counts as granted. Any other is asked in a
// dialog of the hub's own on the page (Allow / Don't allow), and its answers are kept in the data folder
// ("permissions.json", as on the desktop). As on a phone, the hub loses its focus while a prompt or dialog
// is open and gets it back when the last one is answered (js/permissions_glue.js).
#pragma once

#include <string>

#include "platform/fs/files.h"
#include "platform/permissions/kept_answers.h"
#include "platform/permissions/permissions.h"

namespace qm {

class World;

class WebPermissions : public Permissions {
public:
    WebPermissions(World& world, Files& files, std::string data_folder);

    bool is_granted(const std::string& name) const override;
    void ask(const std::string& name) override;

    // The frame's platform events: prompts opened and answered since the last call.
    void poll();

private:
    World& world_;
    KeptAnswers answers_;
    int open_ = 0;  // prompts and dialogs on the page not answered yet
};

}  // namespace qm
