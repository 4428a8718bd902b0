// The push-notification service, reached through its one shared instance: how much it logs, from which
// level on it alerts, and starting it with the application id the push provider issued. Notifications that
// arrive are the service's own business; the hub never handles one.
#pragma once

#include <string>
#include <string_view>

namespace qm {

enum class PushLevel { none, fatal, error, warn, info, debug, verbose };

// "none", "fatal", ... "verbose".
std::string_view push_level_name(PushLevel level);

// A push service's own diagnostic: written to the debug log when `level` is within `log_level`; true when
// it is within `alert_level` too, that is when the service should show it to the user as well.
bool push_report(PushLevel level, PushLevel log_level, PushLevel alert_level, const std::string& text);

// The event stream of an application id on the push server at `server_base`: base/push/ID/events, the id
// percent-encoded.
std::string push_events_address(std::string_view server_base, const std::string& app_id);

class PushService {
public:
    virtual ~PushService() = default;
    virtual void set_log_level(PushLevel level) = 0;
    virtual void set_alert_level(PushLevel level) = 0;
    virtual void initialize(const std::string& app_id) = 0;
};

}  // namespace qm
