#include "device/my_one.h"

#include "device/permission_names.h"
#include "platform/core/log.h"
#include "platform/core/services.h"
#include "platform/permissions/permissions.h"
#include "platform/push/push.h"
#include "platform/settings/settings.h"

using namespace qm;

void MyOne::describe(TypeBuilder<MyOne>& t) { t.op("Initialize", &MyOne::Initialize); }

void MyOne::awake() {
    if (appId_read) return;
    appId_read = true;
    if (services().settings) appId = services().settings->get("push_app_id");
}

void MyOne::start() {
    if (PushService* push = services().push) {
        push->set_log_level(PushLevel::info);
        push->set_alert_level(PushLevel::fatal);
    }
    // The service starts before anything is asked, so it runs even when the user refuses notifications.
    Initialize();
    Permissions* permissions = services().permissions;
    if (!permissions) {
        debug_warning("MyOne: this runner has no runtime permissions");
        return;
    }
    const bool enabled = permissions->is_granted(permission_names::notification);
    debug_log(concat("permission_enabled", enabled));
    // Back to back, without waiting for the user's answer, which the hub does nothing with.
    if (!enabled) permissions->ask(permission_names::notification);
    if (!permissions->is_granted(permission_names::internet)) permissions->ask(permission_names::internet);
}

void MyOne::Initialize() {
    debug_log(concat("Initializing with appId <b>", appId, "</b>"));
    if (PushService* push = services().push)
        push->initialize(appId);
    else
        debug_warning("MyOne: this runner has no push service");
}
