// One house ad on screen, whatever shows it (a WebKit view on the desktop, an iframe in the browser): above
// the hub's drawing and every game view, over the whole window or as a 320x50 banner at the top left. The
// ad's page reports what happens ("started", "clicked", then "completed" or "skipped"); a page that does not
// load is a failure. Owners queue the events (they may come from inside the view's own callbacks) and never
// delete the screen from inside one.
#pragma once

#include <functional>
#include <memory>
#include <string>

namespace qm {

class HouseAdScreen {
public:
    enum class Kind { full_window, banner };
    struct Events {
        std::function<void()> started;
        std::function<void()> clicked;
        std::function<void(bool skipped)> finished;  // the viewer closed it: after its countdown, or early
        // The page did not load, or its view went away; `after_start`: the ad had been on screen.
        std::function<void(const std::string& message, bool after_start)> failed;
    };

    explicit HouseAdScreen(Events events) : events_(std::move(events)) {}
    virtual ~HouseAdScreen() = default;
    HouseAdScreen(const HouseAdScreen&) = delete;
    HouseAdScreen& operator=(const HouseAdScreen&) = delete;

    virtual void load(const std::string& page) = 0;
    // A document kept from an earlier load, shown as if it came from `address` (its query included).
    virtual void load_kept(const std::string& html, const std::string& address) = 0;
    // Off screen at once (safe inside the screen's own callbacks); back on screen (a banner shown again).
    virtual void hide() = 0;
    virtual void reveal() = 0;
    bool done() const { return done_; }

protected:
    // What the ad's page said; anything but the four reports is ignored, as is everything once it is done.
    void report(const std::string& what);
    void fail(const std::string& message);

private:
    Events events_;
    bool done_ = false;  // finished or failed: nothing more is reported
    bool started_ = false;
};

// Makes the screens of a runner; null when it cannot show one now (its window is gone).
using HouseAdScreens = std::function<std::unique_ptr<HouseAdScreen>(HouseAdScreen::Kind, HouseAdScreen::Events)>;

}  // namespace qm
