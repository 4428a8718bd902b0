// The browser runner's web views: iframes laid over the canvas at the frame the hub gives them (screen
// pixels, scaled to the canvas's box on the page), their pages on the games' origin, not the hub's
// (js/frames_glue.js): a page from the data folder is handed over with its game's folder alone to that
// origin's worker (page/play-sw.js), which serves it; every page gets a send function of ours
// (window.__qm_send, the message the desktop's pages make by navigating to the hub's scheme) and a
// window.close that asks the hub, both over postMessage, and the hub's statements arrive there as calls.
// Their events are queued on the page (those of our frames' windows only, capped in size and rate) and
// reach the hub in the world's event step.
#pragma once

#include <memory>
#include <vector>

#include "platform/input/input.h"
#include "platform/webview/webview.h"

namespace qm {

class FrameWebViews;

class FrameWebView : public WebViewBackend {
public:
    FrameWebView(FrameWebViews& owner, int id, WebViewEvents events);
    ~FrameWebView() override;
    FrameWebView(const FrameWebView&) = delete;
    FrameWebView& operator=(const FrameWebView&) = delete;

    void set_background(Color color) override;
    void set_file_access(bool) override {}  // the data folder's files are always served to the frames
    void set_wide_viewport(bool) override {}
    void set_frame(WebFrame frame) override;
    void load(const std::string& address) override;
    void show(float transition_seconds) override;
    void reload() override;
    void evaluate(const std::string& statement) override;
    void focus() override;
    void close() override;
    void destroy() override;

private:
    friend class FrameWebViews;
    void remove();
    void place();

    FrameWebViews* owner_;
    int id_;
    WebViewEvents events_;
    bool gone_ = false;
    bool shown_ = false;
    // The page scales a frame's box by the screen it was made for; the hub's boxes are for the screen it
    // lays out now (set_screen_size), so they are sent in the first one's terms. frame_ is in the latter's.
    int made_for_w_ = 1, made_for_h_ = 1;
    WebFrame frame_;
};

class FrameWebViews : public WebViews {
public:
    // `screen_width` x `screen_height`: the screen the hub lays its frames out on.
    FrameWebViews(int screen_width, int screen_height) : screen_w_(screen_width), screen_h_(screen_height) {}
    ~FrameWebViews() override;
    void allow_script(bool) override {}
    void allow_script_windows(bool) override {}
    std::unique_ptr<WebViewBackend> create(WebViewEvents events) override;
    // Hands the frames' queued events to their views (the world's event step).
    void poll();
    // A key from a game controller, pressed in the newest shown frame's page as the keyboard's key
    // (page_keys.h); in a page of another origin by the bridge its worker gives it.
    void press_key(NavKey key);
    // The screen changed shape (the hub fitted its screens again): every frame keeps its share of the canvas.
    void set_screen_size(int width, int height);

private:
    friend class FrameWebView;
    std::vector<FrameWebView*> views_;
    int next_id_ = 1;
    int screen_w_, screen_h_;
};

}  // namespace qm
