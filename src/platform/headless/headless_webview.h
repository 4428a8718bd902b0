// The headless web view: records every call (`webview: ...`, `page: ...`) and lets a script play the page:
// messages, page-finished (by itself one frame after each load, unless autoload is off), a failed load and
// should-close.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/trace/trace.h"
#include "platform/webview/webview.h"

namespace qm {

class HeadlessWebViews;

class HeadlessWebView : public WebViewBackend {
public:
    HeadlessWebView(HeadlessWebViews& owner, WebViewEvents events);
    void set_background(Color color) override { background = color; }
    void set_file_access(bool allowed) override { file_access = allowed; }
    void set_wide_viewport(bool wide) override { wide_viewport = wide; }
    void set_frame(WebFrame frame) override;
    void load(const std::string& address) override;
    void show(float transition_seconds) override;
    void reload() override;
    void evaluate(const std::string& statement) override;
    void focus() override { ++focus_requests; }
    void close() override;
    void destroy() override;
    ~HeadlessWebView() override;

    bool live() const { return !gone_; }
    const WebViewEvents& events() const { return events_; }

    // What the hub set, for tests.
    Color background;
    bool file_access = false;
    bool wide_viewport = false;
    WebFrame frame;
    std::string address;
    bool shown = false;
    std::vector<std::string> statements;  // every statement evaluated, in order
    int focus_requests = 0;

private:
    friend class HeadlessWebViews;
    HeadlessWebViews& owner_;
    WebViewEvents events_;
    bool finish_due_ = false;
    bool gone_ = false;
};

class HeadlessWebViews : public WebViews {
public:
    explicit HeadlessWebViews(const Trace& trace) : trace_(trace) {}
    void allow_script(bool allowed) override { script_allowed = allowed; }
    void allow_script_windows(bool allowed) override { script_windows_allowed = allowed; }
    std::unique_ptr<WebViewBackend> create(WebViewEvents events) override;

    // The newest view that has not closed or been destroyed, or nullptr.
    HeadlessWebView* current() const;
    void set_autoload(bool on) { autoload_ = on; }
    // Once per frame, in the platform-events step: due page-finished reports.
    void poll();

    // The script playing the current page; false when there is no view.
    bool send_message(const std::string& tail);
    bool report_loaded(int status);
    // The current load fails (its page-finished follows, with the failure's status), as a real view reports
    // it; the failure's address defaults to the view's.
    bool report_failed(LoadFailure failure);
    bool ask_close();

    bool script_allowed = false;
    bool script_windows_allowed = false;

private:
    friend class HeadlessWebView;
    const Trace& trace_;
    bool autoload_ = true;
    std::vector<HeadlessWebView*> views_;
};

}  // namespace qm
