/*
 * Runs the stream as a cycle: connecting, open at the first sign of delivery, lost, waiting for
 * the retry, connecting again. While a retry is due, whatever still comes from the old stream is
 * ignored. Raw bytes go through the parser and whole messages skip it, but both end in the same
 * delivery and drop steps.
 */
#include "platform/push/push_session.h"

#include <algorithm>

#include "platform/core/log.h"
#include "platform/net/redact.h"
#include "platform/permissions/permission_names.h"

namespace qm {
namespace {

constexpr const char* notification_permission = permission_names::notification;

}  // namespace

PushSession::PushSession(const Permissions& permissions, PushTransport& transport, PushSessionOptions options)
    : permissions_(permissions), transport_(transport), options_(std::move(options)),
      parser_(options_.max_event_bytes), retry_delay_(options_.first_retry_seconds) {}

void PushSession::initialize(const std::string& app_id) {
    if (!app_id_.empty()) return;
    // `app_id_` stays empty here, so a later call with a real id can still start the service.
    if (app_id.empty()) {
        report(PushLevel::error, "push: no application id; the push service stays off");
        return;
    }
    app_id_ = app_id;
    address_ = push_events_address(options_.server_base, app_id_);
    connect();
}

void PushSession::connect() {
    retry_due_ = false;
    open_ = false;
    // A fresh parser forgets a half-read line or event, so the old stream's tail cannot join the
    // new stream's first bytes.
    parser_ = EventStreamParser{options_.max_event_bytes};
    ++connections_;
    transport_.open(address_, last_event_id_);
}

void PushSession::opened() {
    // Called for every piece and message, so it must do nothing once the stream is open.
    if (open_ || retry_due_ || address_.empty()) return;
    open_ = true;
    retry_delay_ = options_.first_retry_seconds;
    report(PushLevel::info, "push: listening on " + address_without_query(address_));
}

void PushSession::bytes(std::string_view piece) {
    if (piece.empty() || retry_due_ || address_.empty()) return;
    opened();
    // The parser's count runs on for the whole stream; the difference is what this piece dropped.
    const std::size_t dropped_before = parser_.dropped_events();
    for (const StreamEvent& event : parser_.feed(piece))
        if (event.type == "message") deliver(event.data);
    // A new stream's parser starts without an id, and that must not erase the one remembered from
    // the stream before.
    if (!parser_.last_event_id().empty()) last_event_id_ = parser_.last_event_id();
    for (std::size_t i = dropped_before; i < parser_.dropped_events(); ++i) dropped();
}

void PushSession::message(const std::string& id, std::size_t bytes, std::string_view data) {
    if (retry_due_ || address_.empty()) return;
    opened();
    if (!id.empty()) last_event_id_ = id;
    // Both the stated size and the size of the data actually handed over must be within the cap.
    if (takes(bytes) && data.size() <= options_.max_event_bytes)
        deliver(data);
    else
        dropped();
}

void PushSession::lost(const std::string& why) {
    if (retry_due_ || address_.empty()) return;  // one loss per stream
    open_ = false;
    retry_due_ = true;
    const double delay = retry_delay_;
    // The current delay is used before it doubles: by default 1, 2, 4, 8, 16, 32, then 60 instead
    // of 64.
    retry_delay_ = std::min(options_.max_retry_seconds, retry_delay_ * 2);
    report(PushLevel::warn, concat("push: ", redact_text(why), "; trying again in ", delay, " s"));
    // Asked for last, when `retry_due_` is already set; `retry` does nothing without it.
    transport_.retry_after(delay);
}

void PushSession::retry() {
    if (retry_due_) connect();
}

void PushSession::deliver(std::string_view data) {
    ++received_;
    if (!permissions_.is_granted(notification_permission)) {
        report(PushLevel::debug, "push: a message arrived; notifications are not allowed");
        return;
    }
    if (transport_.notify("Quillmoor", std::string(data))) ++shown_;
}

void PushSession::dropped() {
    report(PushLevel::warn, concat("push: dropped an event of more than ", options_.max_event_bytes, " bytes from ",
                                   address_without_query(address_), "; the stream goes on"));
}

void PushSession::report(PushLevel level, const std::string& text) {
    // `push_report` stands first in the condition so that the text reaches the log even while
    // another alert is being shown.
    if (!push_report(level, log_level_, alert_level_, text) || alerting_) return;
    if (!permissions_.is_granted(notification_permission)) return;
    alerting_ = true;
    transport_.notify("Quillmoor push service", text);
    alerting_ = false;
}

}  // namespace qm
