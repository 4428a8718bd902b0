// The desktop's device services: the screen is the window, sleep is held off through the session while the
// hub runs, reachability is whether the hub's configured server answers (ServerProbe), and addresses open in
// the user's default handler (browser, video app), each handed over as one address, never through a shell.
#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/desktop/gobject_ref.h"
#include "platform/desktop/server_probe.h"
#include "platform/device/device.h"

namespace qm {

struct DesktopDeviceOptions {
    int screen_width = 1600;
    int screen_height = 720;
    std::string version_name;
    std::string data_folder;  // created if missing
    bool offline = false;     // reachability says "not reachable" whatever the network does
    // The probe of the configured server, started before the device is made so that its answer is in when the
    // hub asks at start; it outlives the device. Without one (or before its first answer) the hub counts as
    // online and the configuration's own fetch tells.
    const ServerProbe* server = nullptr;
};

// $XDG_DATA_HOME/quillmoor (or the platform's user data folder).
std::string default_data_folder();

class DesktopDevice : public Device {
public:
    // `app` and `window` may be null (tests): then sleep is not held off.
    DesktopDevice(GtkApplication* app, GtkWindow* window, DesktopDeviceOptions options);
    ~DesktopDevice() override;
    DesktopDevice(const DesktopDevice&) = delete;
    DesktopDevice& operator=(const DesktopDevice&) = delete;

    int screen_width() const override { return options_.screen_width; }
    int screen_height() const override { return options_.screen_height; }
    void set_sleep_never() override;
    std::string version_name() const override { return options_.version_name; }
    PlatformId platform() const override { return PlatformId::other; }
    Reachability reachability() const override;
    std::string data_folder() const override { return options_.data_folder; }
    void open_url(const std::string& url) override;
    std::vector<std::string> take_open_failures() override;
    void quit() override;
    void vibrate() override;

    // What quitting and vibrating do in this window; quit is called from inside a frame.
    std::function<void()> on_quit;
    std::function<void()> on_vibrate;
    // An address could not be opened (the launch ends on the main loop, outside a frame): the hub looks at
    // `take_open_failures` in its next frame.
    std::function<void()> on_open_failed;

private:
    GtkApplication* app_;
    GWeak<GtkWindow> window_;
    // Shared with the launches still on their way, which may finish after this object went.
    struct OpenFailures {
        std::vector<std::string> addresses;
        std::function<void()>* told = nullptr;  // this device's on_open_failed while it lives
    };
    std::shared_ptr<OpenFailures> open_failures_ = std::make_shared<OpenFailures>();
    DesktopDeviceOptions options_;
    guint inhibit_cookie_ = 0;
};

}  // namespace qm
