// The browser runner's push service. Once initialized the page keeps one server-sent-events stream open on
// the content server's push channel and opens it again after a growing delay when it is lost
// (js/push_glue.js); each message is shown as a browser notification while the notification permission is
// granted. The hub's own code never sees a message.
#pragma once

#include <string>

#include "platform/permissions/permissions.h"
#include "platform/push/event_stream.h"
#include "platform/push/push.h"

namespace qm {

struct WebPushOptions {
    std::string server_base;  // the content server, e.g. "http://127.0.0.1:8765"
    double first_retry_seconds = 1;
    double max_retry_seconds = 60;
    std::size_t max_event_bytes = EventStreamParser::default_max_event_bytes;  // a bigger message is dropped
};

class WebPush : public PushService {
public:
    // One per page: the page's stream events reach this one.
    WebPush(const Permissions& permissions, WebPushOptions options);
    ~WebPush() override;
    WebPush(const WebPush&) = delete;
    WebPush& operator=(const WebPush&) = delete;

    void set_log_level(PushLevel level) override { log_level_ = level; }
    void set_alert_level(PushLevel level) override { alert_level_ = level; }
    // The first call starts the stream; later calls change nothing.
    void initialize(const std::string& app_id) override;

    // From the page. kind: 0 listening, 1 a message, 2 the stream lost (`delay`: seconds until the next try),
    // 3 a message dropped for its size.
    void stream_event(int kind, const std::string& text, double delay);

    int notifications_shown() const { return shown_; }

private:
    void report(PushLevel level, const std::string& text);
    bool show(const std::string& title, const std::string& body);

    const Permissions& permissions_;
    WebPushOptions options_;
    PushLevel log_level_ = PushLevel::warn;
    PushLevel alert_level_ = PushLevel::none;
    std::string app_id_;
    std::string address_;
    int shown_ = 0;
};

}  // namespace qm
