/*
 * Joins the push session to the page in both directions. The session calls out through `open`,
 * `retry_after` and `notify`, which hand over to the glue; the glue calls back through the
 * exported C functions, which find the session by way of `page_push`. That pointer is set while a
 * WebPush lives, and stream events that come without one are dropped.
 */
#include "platform/web/web_push.h"

#include <emscripten.h>

#include <limits>

extern "C" {
void qm_push_open(const char* address, const char* last_event_id);
void qm_push_retry_after(double seconds);
int qm_notify_show(const char* title, const char* body);
}

namespace qm {
namespace {

WebPush* page_push = nullptr;

}  // namespace

WebPush::WebPush(const Permissions& permissions, WebPushOptions options)
    : session_(permissions, *this, std::move(options)) {
    page_push = this;
}

WebPush::~WebPush() {
    // A newer WebPush may already have taken the pointer, and must keep it when an older one goes.
    if (page_push == this) page_push = nullptr;
}

void WebPush::open(const std::string& address, const std::string& last_event_id) {
    qm_push_open(address.c_str(), last_event_id.c_str());
}

void WebPush::retry_after(double seconds) { qm_push_retry_after(seconds); }

bool WebPush::notify(const std::string& title, const std::string& body) {
    return qm_notify_show(title.c_str(), body.c_str()) != 0;
}

}  // namespace qm

// The glue's side of the page's stream.
extern "C" {

EMSCRIPTEN_KEEPALIVE void qm_web_push_opened() {
    if (qm::page_push) qm::page_push->session().opened();
}

EMSCRIPTEN_KEEPALIVE int qm_web_push_takes(double bytes) {
    // The sign is tested before the cast, since a negative double has no defined value as a size;
    // such a message is not taken.
    return qm::page_push && bytes >= 0 && qm::page_push->session().takes(static_cast<std::size_t>(bytes)) ? 1 : 0;
}

// `data` is null for a message that was not taken: it counts as over the cap whatever its size.
EMSCRIPTEN_KEEPALIVE void qm_web_push_message(const char* id, double bytes, const char* data) {
    if (!qm::page_push) return;
    const std::size_t size = !data ? std::numeric_limits<std::size_t>::max()
                             : bytes >= 0 ? static_cast<std::size_t>(bytes) : std::size_t{0};
    // The size passed is the glue's count, not the view's length, which is 0 for a message without
    // data.
    qm::page_push->session().message(id ? id : "", size, data ? std::string_view(data) : std::string_view());
}

EMSCRIPTEN_KEEPALIVE void qm_web_push_lost(const char* why) {
    if (qm::page_push) qm::page_push->session().lost(why ? why : "the stream ended");
}

EMSCRIPTEN_KEEPALIVE void qm_web_push_retry() {
    if (qm::page_push) qm::page_push->session().retry();
}

}  // extern "C"
