/*
 * Permission dialogs wait in a first-in, first-out queue of names, and answering takes the front
 * one. A due focus loss sits in a flag until poll() or answer() delivers it.
 */
#include "platform/headless/headless_permissions.h"

#include <algorithm>

#include "platform/core/world.h"

namespace qm {

bool HeadlessPermissions::is_granted(const std::string& name) const {
    return std::find(granted_.begin(), granted_.end(), name) != granted_.end();
}

void HeadlessPermissions::ask(const std::string& name) {
    if (is_granted(name)) return;
    trace_.event("permission", "ask " + name);
    // Two dialogs opened together cost one focus loss here and bring one return, sent after the
    // second answer.
    if (open_.empty()) focus_loss_due_ = true;
    open_.push_back(name);
}

void HeadlessPermissions::grant(const std::string& name) {
    if (!is_granted(name)) granted_.push_back(name);
}

bool HeadlessPermissions::answer(bool grant_it) {
    if (open_.empty()) return false;
    // A dialog answered before any frame ran still took the focus first.
    deliver_focus_loss();
    std::string name = open_.front();
    open_.pop_front();
    if (grant_it) grant(name);
    if (open_.empty()) world_.send_application_focus(true);
    return true;
}

void HeadlessPermissions::poll() { deliver_focus_loss(); }

void HeadlessPermissions::deliver_focus_loss() {
    if (!focus_loss_due_) return;
    // Cleared before the call, so a handler that comes back here cannot send the loss twice.
    focus_loss_due_ = false;
    world_.send_application_focus(false);
}

}  // namespace qm
