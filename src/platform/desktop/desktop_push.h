// The desktop's push service. Once initialized it keeps one server-sent-events stream open on the content
// server's push channel (through our HTTP layer), reconnects with a growing delay when the server goes away,
// naming the last event it read (Last-Event-ID) so that the server replays what came meanwhile, and shows
// each message as a desktop notification (GNotification) while the notification permission is
// granted. It runs on a timer of the main loop rather than on the hub's frames, which stop while the window
// is minimised: that is when a notification matters most. The hub's own code never sees a message.
#pragma once

#include <gio/gio.h>

#include <memory>
#include <string>

#include "platform/desktop/gobject_ref.h"
#include "platform/net/http.h"
#include "platform/permissions/permissions.h"
#include "platform/push/event_stream.h"
#include "platform/push/push.h"

namespace qm {

struct DesktopPushOptions {
    std::string server_base;  // the content server, e.g. "http://127.0.0.1:8765"
    double first_retry_seconds = 1;
    double max_retry_seconds = 60;
    // How often the stream is read: each read wakes the hub's main thread, which otherwise sleeps while the
    // hub is at rest; a message shows at most this late.
    double tick_seconds = 1;
    // A bigger event is dropped; the transfer holds off reading while this much waits untaken, so a line
    // past it costs no more than about the cap in memory however long it is.
    std::size_t max_event_bytes = EventStreamParser::default_max_event_bytes;
    HttpOptions http;
};

class DesktopPush : public PushService {
public:
    // `app` shows the notifications; null: the process's default application, looked up when one is shown.
    DesktopPush(const Permissions& permissions, DesktopPushOptions options, GApplication* app = nullptr);
    ~DesktopPush() override;
    DesktopPush(const DesktopPush&) = delete;
    DesktopPush& operator=(const DesktopPush&) = delete;

    void set_log_level(PushLevel level) override { log_level_ = level; }
    void set_alert_level(PushLevel level) override { alert_level_ = level; }
    // The first call starts the stream; later calls change nothing.
    void initialize(const std::string& app_id) override;

    bool streaming() const { return request_ && !request_->done() && connected_; }
    int connections_opened() const { return connections_; }
    double next_retry_seconds() const { return retry_delay_; }
    int notifications_shown() const { return shown_; }
    // Messages the stream brought, shown or not, and the id of the last event read (sent on reconnecting).
    int messages_received() const { return received_; }
    const std::string& last_event_id() const { return last_event_id_; }

private:
    static gboolean on_tick(gpointer self);
    void poll(double seconds);
    void connect();
    void lost(const std::string& why);
    void deliver(const StreamEvent& event);
    // The service's own diagnostics: into the debug log from `log_level_` down, and shown to the user as well
    // from `alert_level_` down.
    void report(PushLevel level, const std::string& text);
    bool show(const std::string& title, const std::string& body);

    std::unique_ptr<Http> http_;
    const Permissions& permissions_;
    DesktopPushOptions options_;
    GRef<GApplication> app_;
    PushLevel log_level_ = PushLevel::warn;
    PushLevel alert_level_ = PushLevel::none;
    std::string app_id_;
    std::string address_;
    std::shared_ptr<HttpRequest> request_;
    EventStreamParser parser_;
    std::string last_event_id_;
    int received_ = 0;
    bool connected_ = false;
    int connections_ = 0;
    double retry_delay_ = 0;
    double retry_in_ = -1;  // seconds until the next connect; negative while none is due
    int shown_ = 0;
    bool warned_no_bus_ = false;
    guint timer_ = 0;
    gint64 last_tick_us_ = 0;
};

}  // namespace qm
