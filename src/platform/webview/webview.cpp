/*
 * Ties a native web view to the life of a scene component. Calls are forwarded to the backend that
 * create obtains, while the frame, address and last load failure are also remembered here. Events
 * come back through guarded callbacks, and the view ends through either close or on_destroy.
 */
#include "platform/webview/webview.h"

#include "platform/core/services.h"
#include "platform/core/world.h"

namespace qm {

// Only the base is copied; the frame, address and failure start at their defaults too.
EmbeddedWebView::EmbeddedWebView(const EmbeddedWebView& other) : ComponentOf<EmbeddedWebView>(other) {}

void EmbeddedWebView::create(WebViewEvents events) {
    WebViews* views = services().webviews;
    // Without the service backend_ stays null, and later calls skip the native part.
    if (!views) return;
    Ref<EmbeddedWebView> self(this);
    // Events reach the hub only while this component lives.
    WebViewEvents guarded_events;
    guarded_events.page_finished = [self, f = std::move(events.page_finished)](int status, const std::string& url) {
        if (self && f) f(status, url);
    };
    guarded_events.load_failed = [self, f = std::move(events.load_failed)](const LoadFailure& failure) {
        if (!self) return;
        // Stored before the handler runs, so the handler can already read it through
        // load_failure().
        self->load_failure_ = failure;
        if (f) f(failure);
    };
    // With the component gone or no handler set, the answer is true and the view may close.
    guarded_events.should_close = [self, f = std::move(events.should_close)]() { return self && f ? f() : true; };
    guarded_events.message = [self, f = std::move(events.message)](const std::string& m) {
        if (self && f) f(m);
    };
    backend_ = views->create(std::move(guarded_events));
}

void EmbeddedWebView::set_frame(WebFrame frame) {
    frame_ = frame;
    if (backend_) backend_->set_frame(frame);
}
void EmbeddedWebView::set_background(Color color) {
    if (backend_) backend_->set_background(color);
}
void EmbeddedWebView::set_file_access(bool allowed) {
    if (backend_) backend_->set_file_access(allowed);
}
void EmbeddedWebView::set_wide_viewport(bool wide) {
    if (backend_) backend_->set_wide_viewport(wide);
}
void EmbeddedWebView::load(const std::string& address) {
    address_ = address;
    // Cleared before the backend starts, so a failure reported during that call is not erased.
    load_failure_.reset();
    if (backend_) backend_->load(address);
}
void EmbeddedWebView::show(float transition_seconds) {
    if (backend_) backend_->show(transition_seconds);
}
void EmbeddedWebView::reload() {
    load_failure_.reset();
    if (backend_) backend_->reload();
}
void EmbeddedWebView::focus() {
    if (backend_) backend_->focus();
}
void EmbeddedWebView::evaluate(const std::string& statement) {
    if (backend_) backend_->evaluate(statement);
}

void EmbeddedWebView::close() {
    if (closed_) return;
    // Set before the object is destroyed, so on_destroy does not also call destroy() on a backend
    // already told to close.
    closed_ = true;
    if (backend_) backend_->close();
    world().destroy(game_object());
}

void EmbeddedWebView::on_destroy() {
    if (backend_ && !closed_) backend_->destroy();
    closed_ = true;
}

}  // namespace qm
