// The real hub in a real window for the browser tests: the project's scene, the desktop window and web view
// over WebKitGTK, headless audio and device (so the test sets reachability and the data folder), the GTK main
// loop pumped with bounded waits, and script evaluated in the page with its result read back.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "main/runtime.h"
#include "platform/desktop/desktop_device.h"
#include "platform/desktop/desktop_image_loader.h"
#include "platform/desktop/desktop_window.h"
#include "platform/desktop/house_ads.h"
#include "platform/desktop/webkit_webview.h"
#include "platform/headless/headless.h"

class Global;

namespace qm::test {

// Prepares GTK and WebKit once per process; false when there is no display to open.
bool browser_available();

struct HubOptions {
    std::string data_dir;
    Reachability reachability = Reachability::via_local_area;
    std::vector<std::pair<std::string, std::string>> settings;
    int width = 1600, height = 720;  // the window's and the hub's screen size
    bool house_ads = false;  // both ad networks as the desktop runner has them, against content_base_url
    // The desktop's own device, whose reachability is whether remote_config_url's server answers (its first
    // answer is waited for before the hub starts); `reachability` is then not used.
    bool desktop_device = false;
};

// Puts more backends into the services before the scene starts (permissions, push).
using ExtraBackends = std::function<void(Services&, DesktopWindow&, Runtime&)>;

class BrowserHub {
public:
    explicit BrowserHub(HubOptions options, const ExtraBackends& backends = {});
    ~BrowserHub();

    // Pumps GTK (the window's frame clock runs the hub's frames) until `done` holds or `ms` have passed.
    // Wakes the window first (what the test did stands for input) unless `wake` is false: then only what the
    // window's own wake-ups bring runs frames.
    bool pump_until(const std::function<bool()>& done, int ms = 15000, bool wake = true);
    void pump_for(int ms);
    // Evaluates `script` in the current page and returns its value as text; nothing when there is no page or
    // no answer in time.
    std::optional<std::string> js(const std::string& script, int ms = 10000);
    // The same in a view of our choosing (an ad's, say).
    std::optional<std::string> js_in(WebKitWebView* view, const std::string& script, int ms = 10000);

    World& world() { return *runtime_->world; }
    Global& global();
    WebKitWebViews& webviews() { return *webviews_; }
    DesktopWindow& window() { return *window_; }
    HouseAds* house_ads() { return house_ads_.get(); }
    // A panel of Global's is active in the hierarchy.
    static bool shown(const Ref<GameObject>& panel) { return panel && panel->active_in_hierarchy(); }
    // Presses level button n of the level screen, as a click on it does.
    bool press_level(int n);

private:
    std::unique_ptr<DesktopWindow> window_;
    std::unique_ptr<Runtime> runtime_;
    std::unique_ptr<HeadlessAudio> audio_;
    std::unique_ptr<HeadlessDevice> device_;
    std::unique_ptr<ServerProbe> probe_;
    std::unique_ptr<DesktopDevice> desktop_device_;
    std::unique_ptr<WebKitWebViews> webviews_;
    std::unique_ptr<DesktopImageLoader> images_;
    std::unique_ptr<HouseAds> house_ads_;
};

}  // namespace qm::test
