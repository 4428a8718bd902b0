/*
 * Plays the part of a web view without a browser. The hub's calls change a view's fields and are
 * mostly traced, while the owner keeps a list of plain pointers to its views and sends events back
 * through their callbacks. A load only marks a finish report as due; poll() or a scripted report
 * delivers it later, so the hub is not called back from inside its own load().
 */
#include "platform/headless/headless_webview.h"

#include <algorithm>

#include "platform/core/main_thread.h"

namespace qm {

HeadlessWebView::HeadlessWebView(HeadlessWebViews& owner, WebViewEvents events)
    : owner_(owner), events_(std::move(events)) {}

// The owner's list does not own its views, so each one takes itself out here; otherwise current()
// and poll() would follow a dangling pointer. The owner must therefore outlive its views.
HeadlessWebView::~HeadlessWebView() { std::erase(owner_.views_, this); }

void HeadlessWebView::set_frame(WebFrame f) {
    frame = f;
    owner_.trace_.event("webview", "frame " + std::to_string(f.x) + " " + std::to_string(f.y) + " " +
                                       std::to_string(f.width) + " " + std::to_string(f.height));
}

void HeadlessWebView::load(const std::string& a) {
    address = a;
    // Two loads before the next poll() give one report, for the later address. With autoload off,
    // this also cancels a report still due from an earlier load.
    finish_due_ = owner_.autoload_;
    owner_.trace_.event("webview", "load " + a);
    // What the page may do, as the view stands at this load: a line of its own, so the load line stays as
    // it always read.
    owner_.trace_.event("webview", std::string("settings file_access=") + (file_access ? "true" : "false") +
                                       " wide_viewport=" + (wide_viewport ? "true" : "false"));
}

void HeadlessWebView::show(float) {
    shown = true;
    owner_.trace_.event("webview", "show");
}

void HeadlessWebView::reload() {
    finish_due_ = owner_.autoload_;
    owner_.trace_.event("webview", "reload");
}

void HeadlessWebView::evaluate(const std::string& statement) {
    if (gone_) return;
    statements.push_back(statement);
    owner_.trace_.event("page", statement);
}

void HeadlessWebView::close() {
    // Whichever of close() and destroy() comes first is traced; later calls do nothing. The view
    // stays in the owner's list until its destructor runs, but no longer counts as live.
    if (gone_) return;
    gone_ = true;
    owner_.trace_.event("webview", "close");
}

void HeadlessWebView::destroy() {
    if (gone_) return;
    gone_ = true;
    owner_.trace_.event("webview", "destroy");
}

std::unique_ptr<WebViewBackend> HeadlessWebViews::create(WebViewEvents events) {
    auto view = std::make_unique<HeadlessWebView>(*this, std::move(events));
    views_.push_back(view.get());
    trace_.event("webview", "create");
    return view;
}

HeadlessWebView* HeadlessWebViews::current() const {
    // Searches from the newest back: with views A and B, closing B makes A current again.
    for (auto it = views_.rbegin(); it != views_.rend(); ++it)
        if ((*it)->live()) return *it;
    return nullptr;
}

void HeadlessWebViews::poll() {
    assert_main_thread("a web view's events");
    // Handlers may create or destroy views, which changes views_, so the due ones are collected
    // first.
    std::vector<HeadlessWebView*> due;
    for (HeadlessWebView* v : views_)
        if (v->live() && v->finish_due_) due.push_back(v);
    for (HeadlessWebView* v : due) {
        // An earlier handler may have destroyed this view, so its pointer is looked up in the list
        // before anything is read through it.
        if (std::find(views_.begin(), views_.end(), v) == views_.end() || !v->live()) continue;
        // Cleared before the handler runs, so a load() made inside it stays due for the next
        // poll().
        v->finish_due_ = false;
        if (v->events_.page_finished) v->events_.page_finished(200, v->address);
    }
}

bool HeadlessWebViews::send_message(const std::string& tail) {
    HeadlessWebView* v = current();
    // The result tells whether a view was there, not whether a handler was set.
    if (!v) return false;
    if (v->events_.message) v->events_.message(tail);
    return true;
}

bool HeadlessWebViews::report_loaded(int status) {
    HeadlessWebView* v = current();
    if (!v) return false;
    // The scripted report takes the place of the automatic one, which would otherwise follow at
    // the next poll().
    v->finish_due_ = false;
    if (v->events_.page_finished) v->events_.page_finished(status, v->address);
    return true;
}

bool HeadlessWebViews::report_failed(LoadFailure failure) {
    HeadlessWebView* v = current();
    if (!v) return false;
    v->finish_due_ = false;
    if (failure.address.empty()) failure.address = v->address;
    // Copied before the handler runs: if it loads another address into the view, the finish report
    // still names the failed one. That report is skipped when the handler closes the view or opens
    // a newer one.
    const int status = failure.status;
    const std::string address = failure.address;
    if (v->events_.load_failed) v->events_.load_failed(failure);
    // The hub may have let the view go in its handler.
    if (v == current() && v->events_.page_finished) v->events_.page_finished(status, address);
    return true;
}

bool HeadlessWebViews::ask_close() {
    HeadlessWebView* v = current();
    if (!v) return false;
    if (v->events_.should_close) v->events_.should_close();
    return true;
}

}  // namespace qm
