#include "platform/desktop/desktop_push.h"

#include <algorithm>
#include <cmath>

#include "platform/core/main_thread.h"

namespace qm {
namespace {

// A source made ready from any thread (g_source_set_ready_time is safe there), run once per readiness.
gboolean dispatch_wake(GSource* source, GSourceFunc callback, gpointer data) {
    g_source_set_ready_time(source, -1);
    return callback ? callback(data) : G_SOURCE_CONTINUE;
}
GSourceFuncs wake_funcs = {nullptr, nullptr, dispatch_wake, nullptr, nullptr, nullptr};

// Past the time-out's bound, so that the step the timer brings finds it run out.
constexpr double quiet_slack_seconds = 0.05;

guint timeout_ms(double seconds) { return static_cast<guint>(std::ceil(std::max(0.0, seconds) * 1000)); }

}  // namespace

DesktopPush::DesktopPush(const Permissions& permissions, DesktopPushOptions options, GApplication* app)
    : options_(std::move(options)), app_(GRef<GApplication>::share(app)),
      wake_(g_source_new(&wake_funcs, sizeof(GSource)),
            [](GSource* source) {
                g_source_destroy(source);
                g_source_unref(source);
            }),
      http_(make_curl_http(options_.http,
                           [wake = std::shared_ptr<GSource>(g_source_ref(wake_.get()), g_source_unref)] {
                               g_source_set_ready_time(wake.get(), 0);
                           })),
      session_(permissions, *this, options_) {
    g_source_set_callback(wake_.get(), on_moved, this, nullptr);
    g_source_set_ready_time(wake_.get(), -1);
    g_source_attach(wake_.get(), nullptr);
}

DesktopPush::~DesktopPush() {
    if (quiet_timer_) g_source_remove(quiet_timer_);
    if (retry_timer_) g_source_remove(retry_timer_);
    request_.reset();
    http_.reset();
}

void DesktopPush::open(const std::string& address, const std::string& last_event_id) {
    HttpRequestOptions request;
    request.max_unread_bytes = options_.max_event_bytes;
    request.headers = {"Accept: text/event-stream", "Cache-Control: no-cache"};
    if (!last_event_id.empty() && header_value_safe(last_event_id))
        request.headers.push_back("Last-Event-ID: " + last_event_id);
    request_ = http_->get(address, request);
    last_step_us_ = g_get_monotonic_time();
    g_source_set_ready_time(wake_.get(), 0);  // a request refused at once shows at the next pump
}

void DesktopPush::retry_after(double seconds) {
    if (retry_timer_) g_source_remove(retry_timer_);
    retry_timer_ = g_timeout_add(timeout_ms(seconds), on_retry, this);
}

gboolean DesktopPush::on_moved(gpointer data) {
    assert_main_thread("the push service's stream");  // it reports into the hub's debug log
    static_cast<DesktopPush*>(data)->step();
    return G_SOURCE_CONTINUE;
}

gboolean DesktopPush::on_quiet(gpointer data) {
    auto* self = static_cast<DesktopPush*>(data);
    self->quiet_timer_ = 0;
    self->step();
    return G_SOURCE_REMOVE;
}

gboolean DesktopPush::on_retry(gpointer data) {
    auto* self = static_cast<DesktopPush*>(data);
    self->retry_timer_ = 0;
    self->session_.retry();
    return G_SOURCE_REMOVE;
}

void DesktopPush::step() {
    const gint64 now = g_get_monotonic_time();
    const double seconds = static_cast<double>(now - last_step_us_) / 1e6;
    last_step_us_ = now;
    http_->pump(seconds);
    if (!request_) return;
    // While the stream is open its body is taken as it comes: what the session has read is never held twice.
    // Not before the pump has shown the head, though: bytes that came after this pump's look would be taken
    // without a status to go by (the head's arrival wakes the loop again).
    if (request_->status() != 0) {
        std::vector<std::uint8_t> bytes = request_->take_body();
        if (!bytes.empty() && request_->status() == 200)
            session_.bytes(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    }
    if (!request_->done()) return watch_quiet();
    const std::string why = request_->error().empty() ? "the stream ended" : request_->error();
    request_.reset();
    if (quiet_timer_) g_source_remove(quiet_timer_);
    quiet_timer_ = 0;
    session_.lost(why);
}

void DesktopPush::watch_quiet() {
    if (quiet_timer_) g_source_remove(quiet_timer_);
    const double bound = request_->status() == 0 ? options_.http.connect_timeout_seconds
                                                 : options_.http.stall_timeout_seconds;
    quiet_timer_ = g_timeout_add(timeout_ms(bound + quiet_slack_seconds), on_quiet, this);
}

bool DesktopPush::notify(const std::string& title, const std::string& body) {
    GApplication* app = app_ ? app_.get() : g_application_get_default();
    if (!app || !g_application_get_is_registered(app) || !g_application_get_dbus_connection(app)) {
        if (!warned_no_bus_) {
            warned_no_bus_ = true;  // before the report, which may try to show itself
            session_.report(PushLevel::warn, "push: no session bus to show notifications on; messages are dropped");
        }
        return false;
    }
    auto notification = GRef<GNotification>::adopt(g_notification_new(title.c_str()));
    g_notification_set_body(notification.get(), body.c_str());
    g_application_send_notification(app, nullptr, notification.get());
    return true;
}

}  // namespace qm
