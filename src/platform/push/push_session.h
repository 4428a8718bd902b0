// One push stream's session, the same on every runner: the stream opened on the content server's push channel,
// opened again after a delay that doubles (1 s up to 60 s unless set otherwise) when it is lost and starts
// over once a stream delivers, naming the last event read so that a server that keeps messages replays what
// came meanwhile; each message shown while the notification permission is granted; an event past the cap
// dropped with one warning line while the stream goes on; and the service's own diagnostics by its log and
// alert levels. How a stream is opened and read, how time passes and how a notification is shown are the
// runner's (PushTransport). The hub's own code never sees a message.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "platform/permissions/permissions.h"
#include "platform/push/event_stream.h"
#include "platform/push/push.h"

namespace qm {

class PushTransport {
public:
    virtual ~PushTransport() = default;
    // Opens the stream at `address`, the one before being gone, naming `last_event_id` (empty: none).
    virtual void open(const std::string& address, const std::string& last_event_id) = 0;
    // Calls the session's `retry` once `seconds` have passed.
    virtual void retry_after(double seconds) = 0;
    // Shows a notification; false when there was nothing to show it on.
    virtual bool notify(const std::string& title, const std::string& body) = 0;
};

struct PushSessionOptions {
    std::string server_base;  // the content server, e.g. "http://127.0.0.1:8765"
    double first_retry_seconds = 1;
    double max_retry_seconds = 60;
    std::size_t max_event_bytes = EventStreamParser::default_max_event_bytes;  // a bigger event is dropped
};

class PushSession : public PushService {
public:
    PushSession(const Permissions& permissions, PushTransport& transport, PushSessionOptions options);

    void set_log_level(PushLevel level) override { log_level_ = level; }
    void set_alert_level(PushLevel level) override { alert_level_ = level; }
    // The first call with an id opens the stream; later calls change nothing.
    void initialize(const std::string& app_id) override;

    // ---- from the transport ----
    // The stream answered and delivers. A transport that hands over bytes need not say so: its first bytes do.
    void opened();
    // What the stream brought, in pieces of any size, for a transport that reads the stream itself.
    void bytes(std::string_view piece);
    // Whether a message whose data is `bytes` long in UTF-8 is within the cap: a transport whose platform
    // reads the stream asks before it moves a message's data anywhere.
    bool takes(std::size_t bytes) const { return bytes <= options_.max_event_bytes; }
    // A whole message from such a transport: `id` the last event id as the platform keeps it (empty: none
    // named yet), `bytes` its data's size in UTF-8. One that is not `takes` is dropped; its data is not read.
    void message(const std::string& id, std::size_t bytes, std::string_view data);
    // The stream is gone (`why` is logged without secrets); a retry is asked of the transport.
    void lost(const std::string& why);
    // The delay the transport was asked for has passed.
    void retry();
    // A diagnostic of the transport's own, by the same levels as the session's.
    void report(PushLevel level, const std::string& text);

    const std::string& address() const { return address_; }
    // Between a stream's first sign of delivering and its loss.
    bool open() const { return open_; }
    int connections_opened() const { return connections_; }
    // The delay that the next loss waits.
    double next_retry_seconds() const { return retry_delay_; }
    bool retry_due() const { return retry_due_; }
    // Messages the streams brought, shown or not, and those shown.
    int messages_received() const { return received_; }
    int notifications_shown() const { return shown_; }
    // The id of the last event read, which the next stream is opened with.
    const std::string& last_event_id() const { return last_event_id_; }
    std::size_t max_event_bytes() const { return options_.max_event_bytes; }

private:
    void connect();
    void deliver(std::string_view data);
    void dropped();

    const Permissions& permissions_;
    PushTransport& transport_;
    PushSessionOptions options_;
    PushLevel log_level_ = PushLevel::warn;
    PushLevel alert_level_ = PushLevel::none;
    std::string app_id_;
    std::string address_;
    EventStreamParser parser_;
    std::string last_event_id_;
    bool open_ = false;
    bool retry_due_ = false;
    bool alerting_ = false;  // a report is being shown: one that showing it raises is logged only
    int connections_ = 0;
    double retry_delay_;
    int received_ = 0;
    int shown_ = 0;
};

}  // namespace qm
