#include "platform/web/frame_webview.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include <nlohmann/json.hpp>

#include "platform/core/log.h"
#include "platform/input/page_keys.h"

extern "C" {
void qm_frame_create(int id, int screen_w, int screen_h);
void qm_frame_remove(int id);
void qm_frame_place(int id, int x, int y, int w, int h);
void qm_frame_background(int id, double r, double g, double b, double a);
void qm_frame_load(int id, const char* address);
void qm_frame_show(int id, double seconds);
void qm_frame_reload(int id);
void qm_frame_evaluate(int id, const char* statement);
void qm_frame_focus(int id);
void qm_frame_press_key(int id, const char* name, const char* statement);
char* qm_frame_take_events();
}

namespace qm {

FrameWebView::FrameWebView(FrameWebViews& owner, int id, WebViewEvents events)
    : owner_(&owner), id_(id), events_(std::move(events)) {
    made_for_w_ = std::max(owner.screen_w_, 1);
    made_for_h_ = std::max(owner.screen_h_, 1);
    qm_frame_create(id, made_for_w_, made_for_h_);
    owner.views_.push_back(this);
}

FrameWebView::~FrameWebView() { remove(); }

// close, destroy and the destructor all end here, and gone_ makes every call after the first do
// nothing, so the page is told once. The other methods test gone_ too and send nothing for a
// removed frame.
void FrameWebView::remove() {
    if (gone_) return;
    gone_ = true;
    qm_frame_remove(id_);
    // owner_ is null once the FrameWebViews has gone, and then there is no list left to leave.
    if (owner_) std::erase(owner_->views_, this);
}

void FrameWebView::set_background(Color c) {
    if (!gone_) qm_frame_background(id_, c.r, c.g, c.b, c.a);
}
void FrameWebView::set_frame(WebFrame f) {
    frame_ = f;
    place();
}

void FrameWebView::place() {
    if (gone_ || !owner_) return;
    const double sx = static_cast<double>(made_for_w_) / std::max(owner_->screen_w_, 1);
    const double sy = static_cast<double>(made_for_h_) / std::max(owner_->screen_h_, 1);
    auto scaled = [](int v, double s) { return static_cast<int>(std::lround(v * s)); };
    qm_frame_place(id_, scaled(frame_.x, sx), scaled(frame_.y, sy), scaled(frame_.width, sx),
                   scaled(frame_.height, sy));
}

void FrameWebViews::set_screen_size(int width, int height) {
    const double sx = static_cast<double>(std::max(width, 1)) / std::max(screen_w_, 1);
    const double sy = static_cast<double>(std::max(height, 1)) / std::max(screen_h_, 1);
    screen_w_ = width;
    screen_h_ = height;
    // A frame keeps its share of the canvas, as the page's own resize handling keeps it (a game stays full
    // screen); the hub's next boxes come in the new screen's pixels.
    auto scaled = [](int v, double s) { return static_cast<int>(std::lround(v * s)); };
    for (FrameWebView* view : views_) {
        WebFrame& f = view->frame_;
        f = {scaled(f.x, sx), scaled(f.y, sy), scaled(f.width, sx), scaled(f.height, sy)};
    }
}
void FrameWebView::load(const std::string& address) {
    if (!gone_) qm_frame_load(id_, address.c_str());
}
void FrameWebView::show(float seconds) {
    shown_ = true;
    if (!gone_) qm_frame_show(id_, seconds);
}
void FrameWebView::reload() {
    if (!gone_) qm_frame_reload(id_);
}
void FrameWebView::evaluate(const std::string& statement) {
    if (!gone_) qm_frame_evaluate(id_, statement.c_str());
}
void FrameWebView::focus() {
    if (!gone_) qm_frame_focus(id_);
}
void FrameWebView::close() { remove(); }
void FrameWebView::destroy() { remove(); }

FrameWebViews::~FrameWebViews() {
    // Without this a view that outlives the owner would later erase itself from a destroyed
    // vector.
    for (FrameWebView* v : views_) v->owner_ = nullptr;
}

std::unique_ptr<WebViewBackend> FrameWebViews::create(WebViewEvents events) {
    return std::make_unique<FrameWebView>(*this, next_id_++, std::move(events));
}

void FrameWebViews::press_key(NavKey key) {
    const std::string statement = page_key_statement(key);
    if (statement.empty()) return;
    // A page of another origin cannot be handed a statement: it is told the key's name, and its bridge
    // presses it there.
    for (auto it = views_.rbegin(); it != views_.rend(); ++it)
        if ((*it)->shown_ && (*it)->frame_.width > 0 && !(*it)->gone_)
            return qm_frame_press_key((*it)->id_, page_key_name(key), statement.c_str());
}

void FrameWebViews::poll() {
    char* text = qm_frame_take_events();
    nlohmann::json events = nlohmann::json::parse(text, nullptr, false);
    std::free(text);
    if (!events.is_array()) return;
    for (const auto& e : events) {
        if (!e.is_object()) continue;
        const int id = e.value("id", 0);
        // An earlier event of this batch may have closed or destroyed the view.
        auto it = std::find_if(views_.begin(), views_.end(), [id](FrameWebView* v) { return v->id_ == id; });
        if (it == views_.end()) continue;
        const WebViewEvents& on = (*it)->events_;
        const std::string kind = e.value("kind", "");
        const std::string detail = e.value("text", "");
        if (kind == "finished" && on.page_finished) {
            on.page_finished(e.value("status", 200), detail);
        } else if (kind == "message" && on.message) {
            on.message(detail);
        } else if (kind == "close" && on.should_close) {
            on.should_close();
        } else if (kind == "failed" && on.load_failed) {
            LoadFailure failure;
            failure.status = e.value("status", 0);
            // Status 0: the games' origin could not serve the page (its worker refused: a browser that
            // keeps a frame of another site from storage, say).
            failure.kind = failure.status == 404 ? LoadError::missing_file
                           : failure.status == 0 ? LoadError::other
                                                 : LoadError::http_status;
            failure.address = detail;
            failure.detail = failure.status == 0 ? "the games' origin could not serve it"
                                                 : "the page answered " + std::to_string(failure.status);
            // The browser's own words are for the log: too long for the card.
            if (failure.status == 0) debug_warning("web view: the games' origin: " + e.value("why", std::string()));
            on.load_failed(failure);
        } else if (kind == "dropped") {
            // Once a view: the glue drops the rest of such messages without a word.
            debug_warning("web view: a page's bridge message dropped (" + detail + "); more are dropped unsaid");
        }
    }
}

}  // namespace qm
