// The headless runtime's permission dialogs: the script says which permissions are granted before start
// and answers each dialog that opens (`dialog grant|deny`, oldest first). As on a phone, the app loses focus
// when a dialog opens and gets it back when the last open dialog is answered.
#pragma once

#include <deque>
#include <string>
#include <vector>

#include "platform/permissions/permissions.h"
#include "platform/trace/trace.h"

namespace qm {

class World;

class HeadlessPermissions : public Permissions {
public:
    HeadlessPermissions(World& world, const Trace& trace) : world_(world), trace_(trace) {}

    bool is_granted(const std::string& name) const override;
    // Reports `permission: ask NAME`. The focus loss reaches the app as a platform event of the next frame,
    // not from inside the call that asked.
    void ask(const std::string& name) override;

    void grant(const std::string& name);
    // Answers the oldest open dialog; false when none is open.
    bool answer(bool grant);
    // The frame's platform events: delivers a focus loss that is due.
    void poll();

    const std::vector<std::string>& granted() const { return granted_; }

private:
    void deliver_focus_loss();

    World& world_;
    const Trace& trace_;
    std::vector<std::string> granted_;  // in the order they were granted
    std::deque<std::string> open_;
    bool focus_loss_due_ = false;
};

}  // namespace qm
