// The browser runner's push service: the shared push session (platform/push/push_session.h) over the page's
// EventSource on the content server's push channel (js/push_glue.js), which only moves what happens to the
// stream; each message is shown as a browser notification. The hub's own code never sees a message.
#pragma once

#include <string>

#include "platform/permissions/permissions.h"
#include "platform/push/push_session.h"

namespace qm {

using WebPushOptions = PushSessionOptions;

class WebPush : public PushService, private PushTransport {
public:
    // One per page: the page's stream events reach this one.
    WebPush(const Permissions& permissions, WebPushOptions options);
    ~WebPush() override;
    WebPush(const WebPush&) = delete;
    WebPush& operator=(const WebPush&) = delete;

    void set_log_level(PushLevel level) override { session_.set_log_level(level); }
    void set_alert_level(PushLevel level) override { session_.set_alert_level(level); }
    void initialize(const std::string& app_id) override { session_.initialize(app_id); }

    // The page's stream, as the glue tells it.
    PushSession& session() { return session_; }
    int notifications_shown() const { return session_.notifications_shown(); }

private:
    void open(const std::string& address, const std::string& last_event_id) override;
    void retry_after(double seconds) override;
    bool notify(const std::string& title, const std::string& body) override;

    PushSession session_;
};

}  // namespace qm
