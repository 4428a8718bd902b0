// For tests of the desktop push service without a window: a permission stand-in that grants nothing (so no
// notification is shown), and a wait that runs the default main context, where the service's sources run.
#pragma once

#include <glib.h>

#include <functional>
#include <string>

#include "platform/permissions/permissions.h"

namespace qm::test {

struct NoNotifications : Permissions {
    bool is_granted(const std::string&) const override { return false; }
    void ask(const std::string&) override {}
};

// Runs the default main context until `condition` holds, for at most `max_ms`.
inline bool run_main_context_until(const std::function<bool()>& condition, int max_ms) {
    const gint64 until = g_get_monotonic_time() + gint64{max_ms} * 1000;
    while (!condition()) {
        if (g_get_monotonic_time() > until) return false;
        g_main_context_iteration(nullptr, FALSE);
        g_usleep(2000);
    }
    return true;
}

}  // namespace qm::test
