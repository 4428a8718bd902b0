/*
 * Carries out the hub's device requests through GTK, GLib and the file system. The constructor
 * settles the data folder, and the destructor gives back the hold on sleep if one was obtained.
 * Opening an address ends later on the main loop, so its callback reaches the device only through
 * the shared open_failures_, where failed addresses gather until take_open_failures collects them.
 */
#include "platform/desktop/desktop_device.h"

#include <utility>

#include "platform/net/redact.h"

#include <filesystem>

#include "platform/core/log.h"

namespace qm {

std::string default_data_folder() { return std::string(g_get_user_data_dir()) + "/quillmoor"; }

DesktopDevice::DesktopDevice(GtkApplication* app, GtkWindow* window, DesktopDeviceOptions options)
    : app_(app), window_(window), options_(std::move(options)) {
    // Points at the member itself, so a handler assigned to on_open_failed after construction is
    // still found.
    open_failures_->told = &on_open_failed;
    // Trailing slashes are cut, but a lone "/" stays: "/data/hub//" becomes "/data/hub".
    if (options_.data_folder.empty()) options_.data_folder = default_data_folder();
    while (options_.data_folder.size() > 1 && options_.data_folder.back() == '/') options_.data_folder.pop_back();
    // With an error code a failure does not throw: it is logged and construction goes on. A folder
    // that already exists is no error.
    std::error_code ec;
    std::filesystem::create_directories(options_.data_folder, ec);
    if (ec) debug_error(concat("cannot create the data folder ", options_.data_folder, ": ", ec.message()));
}

DesktopDevice::~DesktopDevice() {
    // Launches that end after this still record their failure in the shared list but find nobody
    // to tell.
    open_failures_->told = nullptr;
    if (inhibit_cookie_ && app_) gtk_application_uninhibit(app_, inhibit_cookie_);
}

void DesktopDevice::set_sleep_never() {
    // A nonzero cookie means the hold is in place, so repeated calls ask only once; a refusal
    // leaves it 0 and a later call tries again.
    if (!app_ || inhibit_cookie_) return;
    auto window = window_.get();
    inhibit_cookie_ = gtk_application_inhibit(app_, window.get(),
                                              static_cast<GtkApplicationInhibitFlags>(GTK_APPLICATION_INHIBIT_IDLE |
                                                                                      GTK_APPLICATION_INHIBIT_SUSPEND),
                                              "A game is being played");
    if (!inhibit_cookie_) debug_warning("the session does not let the hub hold off sleep");
}

// Asked once at start, on the main thread, so it never waits: the probe's last answer, or online while
// there is none yet (the configuration fetch that follows then fails or not on its own).
Reachability DesktopDevice::reachability() const {
    if (options_.offline) return Reachability::not_reachable;
    const std::optional<bool> answers = options_.server ? options_.server->answers() : std::nullopt;
    return answers.value_or(true) ? Reachability::via_local_area : Reachability::not_reachable;
}

// Hands over the list and leaves it empty, so each failure is reported once.
std::vector<std::string> DesktopDevice::take_open_failures() { return std::exchange(open_failures_->addresses, {}); }

void DesktopDevice::open_url(const std::string& url) {
    // The address is one argument to the default handler; no command line is ever built from it.
    auto window = window_.get();
    auto context = GRef<GdkAppLaunchContext>::adopt(
        window ? gdk_display_get_app_launch_context(gtk_widget_get_display(GTK_WIDGET(window.get()))) : nullptr);
    // Owns a copy of the address and a share of the failure list, since the launch outlives this
    // call and may outlive the device.
    struct Launch {
        std::string address;
        std::shared_ptr<OpenFailures> failures;
    };
    g_app_info_launch_default_for_uri_async(
        url.c_str(), context ? G_APP_LAUNCH_CONTEXT(context.get()) : nullptr, nullptr,
        [](GObject*, GAsyncResult* result, gpointer data) {
            // Takes ownership back from the raw pointer, so it is freed on success and failure
            // alike.
            std::unique_ptr<Launch> launch(static_cast<Launch*>(data));
            GErrorHolder error;
            if (!g_app_info_launch_default_for_uri_finish(result, error.out())) {
                debug_warning(concat("cannot open ", address_without_query(launch->address), ": ", error.message()));
                // Recorded before the handler is told, so that a handler which collects at once
                // finds it.
                launch->failures->addresses.push_back(launch->address);
                if (auto* told = launch->failures->told; told && *told) (*told)();
            }
        },
        new Launch{url, open_failures_});
}

void DesktopDevice::quit() {
    // A set on_quit replaces quitting the application; with neither handler nor application
    // nothing happens.
    if (on_quit) {
        on_quit();
    } else if (app_) {
        g_application_quit(G_APPLICATION(app_));
    }
}

void DesktopDevice::vibrate() {
    if (on_vibrate) on_vibrate();
}

}  // namespace qm
