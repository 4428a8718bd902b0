#include "platform/desktop/desktop_push.h"

#include <algorithm>

#include "platform/core/log.h"
#include "platform/core/main_thread.h"
#include "platform/net/redact.h"
#include "platform/permissions/permission_names.h"

namespace qm {
namespace {

constexpr const char* notification_permission = permission_names::notification;

}  // namespace

DesktopPush::DesktopPush(const Permissions& permissions, DesktopPushOptions options, GApplication* app)
    : http_(make_curl_http(options.http)), permissions_(permissions), options_(std::move(options)),
      app_(GRef<GApplication>::share(app)) {
    retry_delay_ = options_.first_retry_seconds;
}

DesktopPush::~DesktopPush() {
    if (timer_) g_source_remove(timer_);
    request_.reset();
}

gboolean DesktopPush::on_tick(gpointer data) {
    assert_main_thread("the push service's timer");  // it reports into the hub's debug log
    auto* self = static_cast<DesktopPush*>(data);
    const gint64 now = g_get_monotonic_time();
    const double seconds = static_cast<double>(now - self->last_tick_us_) / 1e6;
    self->last_tick_us_ = now;
    self->http_->pump(seconds);
    self->poll(seconds);
    return G_SOURCE_CONTINUE;
}

void DesktopPush::initialize(const std::string& app_id) {
    if (!app_id_.empty()) return;
    if (app_id.empty()) {
        report(PushLevel::error, "push: no application id; the push service stays off");
        return;
    }
    app_id_ = app_id;
    address_ = push_events_address(options_.server_base, app_id_);
    connect();
    last_tick_us_ = g_get_monotonic_time();
    timer_ = g_timeout_add(static_cast<guint>(std::max(0.01, options_.tick_seconds) * 1000), on_tick, this);
}

void DesktopPush::connect() {
    retry_in_ = -1;
    parser_ = EventStreamParser{options_.max_event_bytes};
    connected_ = false;
    ++connections_;
    HttpRequestOptions request;
    request.max_unread_bytes = options_.max_event_bytes;
    request.headers = {"Accept: text/event-stream", "Cache-Control: no-cache"};
    if (!last_event_id_.empty() && header_value_safe(last_event_id_))
        request.headers.push_back("Last-Event-ID: " + last_event_id_);
    request_ = http_->get(address_, request);
}

void DesktopPush::poll(double seconds) {
    if (retry_in_ >= 0) {
        retry_in_ -= seconds;
        if (retry_in_ <= 0) connect();
        return;
    }
    if (!request_) return;
    // While the stream is open its body is taken as it comes: what the parser has read is never held twice.
    std::vector<std::uint8_t> bytes = request_->take_body();
    if (!bytes.empty() && request_->status() == 200) {
        if (!connected_) {
            connected_ = true;
            retry_delay_ = options_.first_retry_seconds;
            report(PushLevel::info, "push: listening on " + address_without_query(address_));
        }
        const std::size_t dropped_before = parser_.dropped_events();
        for (const StreamEvent& e : parser_.feed(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size())))
            deliver(e);
        if (!parser_.last_event_id().empty()) last_event_id_ = parser_.last_event_id();
        for (std::size_t i = dropped_before; i < parser_.dropped_events(); ++i)
            report(PushLevel::warn, concat("push: dropped an event of more than ", parser_.max_event_bytes(),
                                           " bytes from ", address_without_query(address_), "; the stream goes on"));
    }
    if (request_->done()) lost(request_->error().empty() ? "the stream ended" : request_->error());
}

void DesktopPush::lost(const std::string& why) {
    request_.reset();
    connected_ = false;
    retry_in_ = retry_delay_;
    report(PushLevel::warn, concat("push: ", redact_text(why), "; trying again in ", retry_delay_, " s"));
    retry_delay_ = std::min(options_.max_retry_seconds, retry_delay_ * 2);
}

void DesktopPush::deliver(const StreamEvent& event) {
    if (event.type != "message") return;
    ++received_;
    if (!permissions_.is_granted(notification_permission)) {
        report(PushLevel::debug, "push: a message arrived; notifications are not allowed");
        return;
    }
    if (show("Quillmoor", event.data)) ++shown_;
}

bool DesktopPush::show(const std::string& title, const std::string& body) {
    GApplication* app = app_ ? app_.get() : g_application_get_default();
    if (!app || !g_application_get_is_registered(app) || !g_application_get_dbus_connection(app)) {
        if (!warned_no_bus_)
            report(PushLevel::warn, "push: no session bus to show notifications on; messages are dropped");
        warned_no_bus_ = true;
        return false;
    }
    auto notification = GRef<GNotification>::adopt(g_notification_new(title.c_str()));
    g_notification_set_body(notification.get(), body.c_str());
    g_application_send_notification(app, nullptr, notification.get());
    return true;
}

void DesktopPush::report(PushLevel level, const std::string& text) {
    if (push_report(level, log_level_, alert_level_, text) && permissions_.is_granted(notification_permission))
        show("Quillmoor push service", text);
}

}  // namespace qm
