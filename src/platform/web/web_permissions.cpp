/*
 * Settles each permission by its name: one is always granted, notifications are the browser's to
 * decide, and the others rest on kept answers. Asking only starts a prompt; its opening and its
 * answer wait on the page until `poll` takes them, keeps the answer and tells the world about
 * focus.
 */
#include "platform/web/web_permissions.h"

#include <cstdlib>

#include "platform/core/log.h"
#include "platform/core/world.h"
#include "platform/permissions/permission_names.h"
#include "platform/permissions/questions.h"

extern "C" {
int qm_notify_permission();
int qm_notify_ask(const char* name);
int qm_permission_dialog(const char* name, const char* question);
char* qm_permission_take();
}

namespace qm {
namespace {

using permission_names::internet;
constexpr const char* notifications = permission_names::notification;

}  // namespace

WebPermissions::WebPermissions(World& world, Files& files, std::string data_folder)
    : world_(world), answers_(files, data_folder) {}

bool WebPermissions::is_granted(const std::string& name) const {
    if (name == internet) return true;
    if (name == notifications) return qm_notify_permission() == 2;
    return answers_.granted(name);
}

void WebPermissions::ask(const std::string& name) {
    if (is_granted(name)) return;
    // A browser that refused notifications once does not ask again: nothing opens then.
    if (name == notifications)
        qm_notify_ask(name.c_str());
    else
        qm_permission_dialog(name.c_str(), permission_question(name).c_str());
}

void WebPermissions::poll() {
    while (char* taken = qm_permission_take()) {
        std::string event(taken);
        free(taken);
        if (event.size() < 2) continue;
        // Two characters come before the name: 'o' in the first marks an opening, 'a' an answer,
        // with '1' after it when allowed.
        const std::string name = event.substr(2);
        if (event[0] == 'o') {
            if (open_++ == 0) world_.send_application_focus(false);
            continue;
        }
        if (event[0] == 'a' && name != notifications) {
            answers_.keep(name, event[1] == '1');
        }
        // With two prompts open the count runs 0, 1, 2, 1, 0 and focus is sent only at the first
        // and last step; an answer with nothing open sends none.
        if (open_ > 0 && --open_ == 0) world_.send_application_focus(true);
    }
}

}  // namespace qm
