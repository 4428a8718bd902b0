#include "platform/web/web_push.h"

#include <emscripten.h>

#include "platform/core/log.h"
#include "platform/net/redact.h"
#include "platform/permissions/permission_names.h"

extern "C" {
void qm_push_open(const char* address, double first_retry, double max_retry, double max_event_bytes);
int qm_notify_show(const char* title, const char* body);
}

namespace qm {
namespace {

constexpr const char* notification_permission = permission_names::notification;

WebPush* page_push = nullptr;

}  // namespace

WebPush::WebPush(const Permissions& permissions, WebPushOptions options)
    : permissions_(permissions), options_(std::move(options)) {
    page_push = this;
}

WebPush::~WebPush() {
    if (page_push == this) page_push = nullptr;
}

void WebPush::initialize(const std::string& app_id) {
    if (!app_id_.empty()) return;
    if (app_id.empty()) {
        report(PushLevel::error, "push: no application id; the push service stays off");
        return;
    }
    app_id_ = app_id;
    address_ = push_events_address(options_.server_base, app_id_);
    qm_push_open(address_.c_str(), options_.first_retry_seconds, options_.max_retry_seconds,
                 static_cast<double>(options_.max_event_bytes));
}

void WebPush::stream_event(int kind, const std::string& text, double delay) {
    if (kind == 0) {
        report(PushLevel::info, "push: listening on " + address_without_query(address_));
    } else if (kind == 1) {
        if (!permissions_.is_granted(notification_permission)) {
            report(PushLevel::debug, "push: a message arrived; notifications are not allowed");
            return;
        }
        if (show("Quillmoor", text)) ++shown_;
    } else if (kind == 3) {
        report(PushLevel::warn, concat("push: dropped an event of more than ", options_.max_event_bytes, " bytes from ",
                                       address_without_query(address_), "; the stream goes on"));
    } else {
        report(PushLevel::warn, concat("push: ", redact_text(text), "; trying again in ", delay, " s"));
    }
}

bool WebPush::show(const std::string& title, const std::string& body) {
    return qm_notify_show(title.c_str(), body.c_str()) != 0;
}

void WebPush::report(PushLevel level, const std::string& text) {
    if (push_report(level, log_level_, alert_level_, text) && permissions_.is_granted(notification_permission))
        show("Quillmoor push service", text);
}

}  // namespace qm

extern "C" EMSCRIPTEN_KEEPALIVE void qm_web_push_event(int kind, const char* text, double delay) {
    if (qm::page_push) qm::page_push->stream_event(kind, text, delay);
}
