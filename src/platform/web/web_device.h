// The browser runner's device: the canvas's size when the hub started, the data folder kept in the page's
// IndexedDB (/data), the browser's online state, a screen wake lock, addresses opened in a new tab (on the
// next press when the browser blocked it), vibration where the browser has it (js/device_glue.js). A page
// cannot close its own tab: quitting ends the hub and says so on the page.
#pragma once

#include <functional>
#include <string>

#include "platform/device/device.h"

namespace qm {

class WebDevice : public Device {
public:
    WebDevice(int width, int height, std::string version_name, std::string data_folder)
        : width_(width), height_(height), version_(std::move(version_name)), data_(std::move(data_folder)) {}
    int screen_width() const override { return width_; }
    int screen_height() const override { return height_; }
    // The page's canvas changed size (a phone turned, the window resized).
    void set_screen_size(int width, int height) {
        width_ = width;
        height_ = height;
    }
    void set_sleep_never() override;
    std::string version_name() const override { return version_; }
    PlatformId platform() const override { return PlatformId::other; }
    Reachability reachability() const override;
    std::string data_folder() const override { return data_; }
    void open_url(const std::string& url) override;
    void quit() override;
    void vibrate() override;

    // The runner stops its frames here.
    std::function<void()> on_quit;

private:
    int width_, height_;
    std::string version_, data_;
};

}  // namespace qm
