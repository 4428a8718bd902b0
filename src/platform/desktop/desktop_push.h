// The desktop's push service: the shared push session (platform/push/push_session.h) over a stream of our
// HTTP layer, read as it arrives, and GNotifications of the runner's application. It runs on the main loop
// rather than on the hub's frames, which stop while the window is minimised: that is when a notification
// matters most. The stream is read when the transfer thread says bytes came (a wake-up of the main loop, so a
// message shows at once and a resting hub sleeps between them); timers are kept only for a due retry and for
// the HTTP layer's time-outs while nothing comes.
#pragma once

#include <gio/gio.h>

#include <memory>
#include <string>

#include "platform/desktop/gobject_ref.h"
#include "platform/net/http.h"
#include "platform/permissions/permissions.h"
#include "platform/push/push_session.h"

namespace qm {

struct DesktopPushOptions : PushSessionOptions {
    HttpOptions http;
};

class DesktopPush : public PushService, private PushTransport {
public:
    // `app` shows the notifications; null: the process's default application, looked up when one is shown.
    DesktopPush(const Permissions& permissions, DesktopPushOptions options, GApplication* app = nullptr);
    ~DesktopPush() override;
    DesktopPush(const DesktopPush&) = delete;
    DesktopPush& operator=(const DesktopPush&) = delete;

    void set_log_level(PushLevel level) override { session_.set_log_level(level); }
    void set_alert_level(PushLevel level) override { session_.set_alert_level(level); }
    void initialize(const std::string& app_id) override { session_.initialize(app_id); }

    bool streaming() const { return request_ && !request_->done() && session_.open(); }
    int connections_opened() const { return session_.connections_opened(); }
    double next_retry_seconds() const { return session_.next_retry_seconds(); }
    int notifications_shown() const { return session_.notifications_shown(); }
    int messages_received() const { return session_.messages_received(); }
    const std::string& last_event_id() const { return session_.last_event_id(); }

private:
    void open(const std::string& address, const std::string& last_event_id) override;
    void retry_after(double seconds) override;
    bool notify(const std::string& title, const std::string& body) override;

    static gboolean on_moved(gpointer self);
    static gboolean on_quiet(gpointer self);
    static gboolean on_retry(gpointer self);
    // Counts the time since the last step against the HTTP layer's time-outs and reads what came.
    void step();
    // While nothing comes, a step is still due when the time-out in force would run out.
    void watch_quiet();

    DesktopPushOptions options_;
    GRef<GApplication> app_;
    std::shared_ptr<GSource> wake_;  // made ready from the transfer thread
    std::unique_ptr<Http> http_;     // after wake_: its thread ends before the source goes
    PushSession session_;
    std::shared_ptr<HttpRequest> request_;
    bool warned_no_bus_ = false;
    guint quiet_timer_ = 0;
    guint retry_timer_ = 0;
    gint64 last_step_us_ = 0;
};

}  // namespace qm
