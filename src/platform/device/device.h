// Device and application services: screen, sleep, version, platform, reachability, data folder, opening an
// address outside the app, quitting and vibration.
#pragma once

#include <string>
#include <vector>

namespace qm {

enum class PlatformId { android, ios, other };
enum class Reachability { not_reachable, via_carrier, via_local_area };

class Device {
public:
    virtual ~Device() = default;
    virtual int screen_width() const = 0;
    virtual int screen_height() const = 0;
    virtual void set_sleep_never() = 0;  // neither dim nor lock while the app runs
    virtual std::string version_name() const = 0;
    virtual PlatformId platform() const = 0;
    virtual Reachability reachability() const = 0;
    virtual std::string data_folder() const = 0;  // the persistent data folder, no trailing "/"
    // Hands one address to the system to open (browser, store, video app). Never through a shell.
    virtual void open_url(const std::string& url) = 0;
    // The addresses that could not be opened (no handler for them) since the last call; the hub tells the
    // player. Opening may fail after open_url returned.
    virtual std::vector<std::string> take_open_failures() { return {}; }
    virtual void quit() = 0;
    virtual void vibrate() = 0;
};

}  // namespace qm
